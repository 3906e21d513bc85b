/*
 * Turns a JSON value into indented text by walking it recursively and appending to the writer's
 * buffer. Each value first settles its place: after a member name it follows on the same line,
 * otherwise it gets a comma if needed and a line of its own. Strings are copied in runs, with
 * escapes and UTF-8 repair between them, and doubles are rearranged from their shortest scientific
 * form. Numbers kept as text go out with their digits unchanged.
 */
#include "json_writer.h"

#include <array>
#include <cmath>

namespace {

// Length of the well-formed UTF-8 sequence at p, or 0.
size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms. The narrowed bounds
    // below apply to the second byte alone: E0 80 80 is refused as overlong, and F4 90 80 80 as
    // beyond U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (size_t(end - p) < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

// Bytes that a JSON string cannot hold as they are, or that begin a multi-byte sequence.
constexpr std::array<bool, 256> kSpecialInString = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[size_t(c)] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    return t;
}();

}  // namespace

// The line end, then as many spaces as 128 levels of nesting take.
TextWriter::TextWriter() : _indent(kLineEnd.size() + 256, ' ') {
    // Only the front is overwritten, so any prefix longer than the line end is a line break plus
    // indentation.
    std::copy(kLineEnd.begin(), kLineEnd.end(), _indent.begin());
}

void TextWriter::json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::object:
            begin_object();
            for (const auto& [k, e] : v.get_ref<const Json::object_t&>()) {
                _item();
                // Names in a document can hold any characters, so they are escaped here, unlike
                // the fixed names given to key().
                _string(k);
                _out.append(": ", 2);
                _after_key = true;
                json(e);
            }
            end_object();
            break;
        case Json::value_t::array:
            begin_array();
            for (const Json& e : v) json(e);
            end_array();
            break;
        case Json::value_t::string:
            text_utf8(v.get_ref<const std::string&>());
            break;
        case Json::value_t::boolean:
            boolean(v.get<bool>());
            break;
        case Json::value_t::number_integer:
            number(v.get<int64_t>());
            break;
        case Json::value_t::number_unsigned:
            // Not passed to number(), whose signed parameter cannot hold values above the qint64
            // maximum.
            _start_value();
            _append_integer(v.get<uint64_t>());
            break;
        case Json::value_t::number_float:
            _start_value();
            _append_double(v.get<double>());
            break;
        case Json::value_t::binary:
            // A kept number is written bare, without quotes; other binary values become null.
            if (const std::string_view kept = kept_number_text(v); !kept.empty()) {
                _start_value();
                _out += kept;
                break;
            }
            [[fallthrough]];
        case Json::value_t::null:
        case Json::value_t::discarded:
            null();
            break;
    }
}

void TextWriter::_append_double(double d) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(d)) {
        _out += "null";
        return;
    }
    char buf[40];
    const char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    const std::string_view sci(buf, size_t(end - buf));  // [-]d[.ddd]e(+|-)xx
    const size_t e = sci.find('e');
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over, while a minus is left for
    // it to read.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), end, exponent);
    if (exponent < -4 || exponent >= 16) {
        _out.append(sci);
        return;
    }
    std::string_view mantissa = sci.substr(0, e);
    if (mantissa[0] == '-') {
        _out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits(mantissa.substr(0, 1));
    // Skips the point: "1.2345" gives the digits 12345, while a lone "1" has nothing to add.
    if (mantissa.size() > 2) digits.append(mantissa.substr(2));
    if (exponent < 0) {
        _out += "0.";
        // For 0.00015 the exponent is -4, so three zeros go before the digits 15.
        _out.append(size_t(-exponent - 1), '0');
        _out += digits;
    } else {
        // 1234.5 has exponent 3, so four of its digits stand before the point. 100.0 has the
        // single digit 1 and is padded with two zeros, then gets ".0" so that it reads back as a
        // floating value.
        const size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) {
            _out += digits;
            _out.append(whole - digits.size(), '0');
            _out += ".0";
        } else {
            _out.append(std::string_view(digits).substr(0, whole));
            _out += '.';
            _out.append(std::string_view(digits).substr(whole));
        }
    }
}

void TextWriter::_string(std::string_view s) {
    _out += '"';
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    const auto end = p + s.size();
    while (p < end) {
        const auto run = p;
        while (p < end && !kSpecialInString[*p]) ++p;
        _out.append(reinterpret_cast<const char*>(run), size_t(p - run));
        if (p == end) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            if (const size_t n = utf8_sequence_length(p, end)) {
                _out.append(reinterpret_cast<const char*>(p), n);
                p += n;
            } else {
                // Only one byte is replaced before scanning resumes, so a quote right after a
                // cut-off sequence is still seen and escaped.
                _out += "\xEF\xBF\xBD";
                ++p;
            }
            continue;
        }
        ++p;
        switch (c) {
            case '"':
                _out += "\\\"";
                break;
            case '\\':
                _out += "\\\\";
                break;
            case '\n':
                _out += "\\n";
                break;
            case '\r':
                _out += "\\r";
                break;
            case '\t':
                _out += "\\t";
                break;
            case '\b':
                _out += "\\b";
                break;
            case '\f':
                _out += "\\f";
                break;
            default: {
                static const char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                _out.append(escaped, sizeof escaped);
            }
        }
    }
    _out += '"';
}

QByteArray write_json_text(const Json& document) {
    TextWriter w;
    w.json(document);
    // The view points into the writer's buffer, so the bytes are copied out while the writer still
    // exists.
    const std::string_view text = w.result();
    return QByteArray(text.data(), qsizetype(text.size()));
}
