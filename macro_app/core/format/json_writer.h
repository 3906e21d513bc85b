#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

// The JSON text style of the state and exchange files: two-space indentation, members in their
// order, non-ASCII as itself, no final line break, the platform's line ending.
QByteArray write_json_text(const Json& document);

// The platform's text line ending; readers accept any.
#ifdef Q_OS_WIN
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// A growing byte buffer with inline appends: the state file's writer spends its time in them.
// Given a sink, it hands its bytes on whenever it is full instead of growing.
class Buffer {
public:
    using Sink = std::function<void(std::string_view)>;

    // With a sink the buffer keeps a piece, whatever the whole text comes to.
    void reserve(size_t capacity) {
        if (!_sink && capacity > _capacity) _reallocate(capacity);
    }
    void drain_into(Sink sink, size_t capacity) {
        reserve(capacity);
        _sink = std::move(sink);
    }
    // Hands what is held on to the sink; without one the text stays.
    void flush() {
        if (!_sink) return;
        if (_size) _sink(view());
        _size = 0;
    }
    Q_ALWAYS_INLINE Buffer& operator+=(char c) {
        *_room(1) = c;
        ++_size;
        return *this;
    }
    Q_ALWAYS_INLINE Buffer& operator+=(std::string_view s) { return append(s.data(), s.size()); }
    Q_ALWAYS_INLINE Buffer& append(std::string_view s) { return append(s.data(), s.size()); }
    Q_ALWAYS_INLINE Buffer& append(const char* data, size_t n) {
        std::memcpy(_room(n), data, n);
        _size += n;
        return *this;
    }
    Q_ALWAYS_INLINE Buffer& append(size_t n, char c) {
        std::memset(_room(n), c, n);
        _size += n;
        return *this;
    }
    std::string_view view() const { return {_data.get(), _size}; }

private:
    Q_ALWAYS_INLINE char* _room(size_t n) {
        if (_size + n > _capacity) _make_room(n);
        return _data.get() + _size;
    }
    void _make_room(size_t n) {
        if (_sink) flush();
        if (_size + n > _capacity) _reallocate(std::max(2 * _capacity, _size + n + 4096));
    }
    void _reallocate(size_t capacity) {
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (_size) std::memcpy(bigger.get(), _data.get(), _size);
        _data = std::move(bigger);
        _capacity = capacity;
    }

    std::unique_ptr<char[]> _data;
    size_t _size = 0;
    size_t _capacity = 0;
    Sink _sink;
};

// Writes the JSON text style straight into one buffer. The layouts call it member by member,
// so the small calls stay inline here.
class TextWriter {
public:
    TextWriter();
    // Writes into `sink` a piece of about `piece` bytes at a time, the rest on flush().
    TextWriter(Buffer::Sink sink, size_t piece) : TextWriter() {
        _out.drain_into(std::move(sink), piece);
    }
    void reserve(size_t capacity) { _out.reserve(capacity); }
    void flush() { _out.flush(); }

    void begin_object() { _open('{'); }
    void end_object() { _close('}'); }
    void begin_array() { _open('['); }
    void end_array() { _close(']'); }
    // A member name of the layouts: plain ASCII that needs no escapes.
    void key(std::string_view name) {
        _item();
        _out += '"';
        _out.append(name);
        _out.append("\": ", 3);
        _after_key = true;
    }
    void text_utf8(std::string_view s) {
        _start_value();
        _string(s);
    }
    void text(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        text_utf8(std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    void id(const Id& id) {
        char hex[34];
        if (!id.hex_digits(hex + 1)) return text(id.text());
        _start_value();
        hex[0] = hex[33] = '"';
        _out.append(hex, sizeof hex);
    }
    void number(qint64 n) {
        _start_value();
        _append_integer(n);
    }
    void boolean(bool b) {
        _start_value();
        _out += b ? "true" : "false";
    }
    void null() {
        _start_value();
        _out += "null";
    }
    // Any JSON value, members of objects in their order.
    void json(const Json& v);

    // The text written, where no sink takes it.
    std::string_view result() const { return _out.view(); }

private:
    void _start_value() {
        if (_after_key)
            _after_key = false;
        else
            _item();
    }
    // Opens the next member or element of the innermost container on a line of its own.
    void _item() {
        if (_depth == 0) return;
        if (_has_items) _out += ',';
        _has_items = true;
        _new_line(_depth);
    }
    void _new_line(size_t depth) {
        const size_t width = kLineEnd.size() + 2 * depth;
        if (width <= _indent.size())
            _out.append(_indent.data(), width);
        else
            _out.append(kLineEnd).append(2 * depth, ' ');
    }
    void _open(char bracket) {
        _start_value();
        _out += bracket;
        _outer_has_items.push_back(_has_items);
        _has_items = false;
        ++_depth;
    }
    void _close(char bracket) {
        --_depth;
        if (_has_items) _new_line(_depth);
        _out += bracket;
        _has_items = _outer_has_items.back();
        _outer_has_items.pop_back();
    }
    template <class T>
    void _append_integer(T n) {
        char buf[24];
        _out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
    }
    // The shortest digits that read back as the same value, laid out as Python's repr does:
    // plain decimal with at least one fraction digit for exponents -4 to 15, otherwise 1.5e+20.
    void _append_double(double d);
    // A JSON string; malformed UTF-8 (only code could have put it there) becomes U+FFFD, so that
    // the file always reads back.
    void _string(std::string_view s);

    Buffer _out;
    std::string _indent;      // line end followed by spaces, sliced for each new line
    size_t _depth = 0;        // open containers
    bool _has_items = false;  // the innermost one has got a member or element
    std::vector<bool> _outer_has_items;
    bool _after_key = false;
};
