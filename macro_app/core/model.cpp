#include "model.h"

#include <QRandomGenerator>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "clock.h"

namespace {

// The value of each lower-case hex digit, -1 for any other byte. A table, since the digits of an
// identifier are random: a test on each would be mispredicted half the time, and a state file
// holds one identifier per step.
constexpr std::array<signed char, 256> kHexValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[size_t(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[size_t(c)] = static_cast<signed char>(c - 'a' + 10);
    return values;
}();

int hex_value(char16_t u) {
    return u < kHexValues.size() ? kHexValues[u] : -1;
}
int hex_value(QChar c) {
    return hex_value(c.unicode());
}
int hex_value(char c) {
    return kHexValues[static_cast<unsigned char>(c)];
}

// The 16 bytes that 32 lower-case hex digits spell, or nothing.
template <class Text>
std::optional<std::array<unsigned char, 16>> compact_bytes(const Text& text) {
    if (text.size() != 32) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    int invalid = 0;  // negative once a character is not a digit
    for (int i = 0; i < 16; ++i) {
        const int hi = hex_value(text[2 * i]);
        const int lo = hex_value(text[2 * i + 1]);
        invalid |= hi | lo;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    if (invalid < 0) return std::nullopt;
    return bytes;
}

}  // namespace

struct Id::Text {
    std::atomic<int> holders;
    const QString text;
};

namespace {

// The empty identifier's text, shared by all of them and never freed (its count never falls to
// zero).
Id::Text* empty_text() {
    static Id::Text* const text = new Id::Text{{1}, QString()};
    return text;
}

}  // namespace

Id::Id() : _other(empty_text()) {
    _other->holders.fetch_add(1, std::memory_order_relaxed);
}

Id::Id(std::string_view utf8) {
    if (const auto bytes = compact_bytes(utf8)) {
        _bytes = *bytes;
        return;
    }
    *this = Id(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

Id::Id(const QString& text) {
    if (const auto bytes = compact_bytes(text)) {
        _bytes = *bytes;
        return;
    }
    if (text.isEmpty()) {
        _other = empty_text();
        _other->holders.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    _other = new Text{{1}, text};
}

Id::Id(const Id& o) : _bytes(o._bytes), _other(o._other) {
    if (_other) _other->holders.fetch_add(1, std::memory_order_relaxed);
}

Id::Id(Id&& o) noexcept : _bytes(o._bytes), _other(std::exchange(o._other, nullptr)) {}

Id& Id::operator=(const Id& o) {
    Id copy(o);
    return *this = std::move(copy);
}

Id& Id::operator=(Id&& o) noexcept {
    std::swap(_bytes, o._bytes);
    std::swap(_other, o._other);
    return *this;
}

Id::~Id() {
    if (_other && _other->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete _other;
}

Id::Id(const std::array<unsigned char, 16>& bytes) : _bytes(bytes) {}

Id Id::create() {
    // A version 4 UUID from the program's securely seeded generator: QUuid::createUuid asks the
    // system for each one, which made copying 100 000 steps take over 100 ms.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    std::array<unsigned char, 16> bytes;
    std::memcpy(bytes.data(), words, bytes.size());
    bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80;  // the RFC 4122 variant
    return Id(bytes);
}

bool Id::empty() const {
    return _other && _other->text.isEmpty();
}

QString Id::text() const {
    if (_other) return _other->text;
    static const char digits[] = "0123456789abcdef";
    QString out(32, Qt::Uninitialized);
    QChar* p = out.data();
    for (unsigned char b : _bytes) {
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 15]);
    }
    return out;
}

bool Id::hex_digits(char out[32]) const {
    if (_other) return false;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char b : _bytes) {
        *out++ = digits[b >> 4];
        *out++ = digits[b & 15];
    }
    return true;
}

bool Id::operator==(const Id& o) const {
    if (!_other || !o._other) return !_other && !o._other && _bytes == o._bytes;
    return _other == o._other || _other->text == o._other->text;
}

namespace {

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

template <class Enum, size_t N>
std::optional<Enum> from_text(const std::array<std::string_view, N>& texts, const QString& text) {
    for (size_t i = 0; i < N; ++i)
        if (text == QLatin1StringView(texts[i].data(), qsizetype(texts[i].size())))
            return static_cast<Enum>(i);
    return std::nullopt;
}

}  // namespace

QString step_type_text(StepType type) {
    return latin1(kStepTypeTexts[size_t(type)]);
}

std::optional<StepType> step_type_from_text(const QString& text) {
    return from_text<StepType>(kStepTypeTexts, text);
}

QList<StepType> all_step_types() {
    QList<StepType> out;
    for (size_t i = 0; i < kStepTypeCount; ++i) out.append(static_cast<StepType>(i));
    return out;
}

QString job_kind_text(JobKind kind) {
    return latin1(kJobKindTexts[size_t(kind)]);
}

std::optional<JobKind> job_kind_from_text(const QString& text) {
    return from_text<JobKind>(kJobKindTexts, text);
}

QString now_iso(const Clock& clock) {
    return clock.now_local().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QString now_iso() {
    return now_iso(system_clock());
}
