#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

class Clock;

// JSON values kept as they were read: objects keep their member order.
using Json = nlohmann::ordered_json;

// A whole number too large for 64 bits, as a file wrote it: held as its text (a binary value of
// its own subtype, which no JSON text yields otherwise), so that a value the program only keeps
// goes back to the file unchanged. Read as a number it is out of every range.
inline constexpr std::uint8_t kKeptNumberSubtype = 'N';
inline Json kept_number(std::string_view text) {
    return Json::binary(Json::binary_t::container_type(text.begin(), text.end()),
                        kKeptNumberSubtype);
}
// The text of a kept number; empty for any other value.
inline std::string_view kept_number_text(const Json& v) {
    if (!v.is_binary() || v.get_binary().subtype() != kKeptNumberSubtype) return {};
    const auto& bytes = v.get_binary();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An identifier: 32 lower-case hex digits of a random UUID. Those made by the program are kept as
// 16 raw bytes (a recorded macro can hold hundreds of thousands of steps, so an Id is three
// words); any other text read from a file is kept as it is, shared by the copies of the Id and
// freed with the last of them, and compared as text.
class Id {
public:
    Id();  // empty
    explicit Id(const QString& text);
    // The same from UTF-8 text; the program's own form is read without making a QString (a
    // state file holds one identifier per step).
    explicit Id(std::string_view utf8);
    static Id create();
    Id(const Id& o);
    Id(Id&& o) noexcept;
    Id& operator=(const Id& o);
    Id& operator=(Id&& o) noexcept;
    ~Id();

    QString text() const;
    // Fills `out` with the 32 hex digits of a compact identifier and returns true; false for any
    // other text. Lets the state file writer skip a QString per identifier.
    bool hex_digits(char out[32]) const;
    bool empty() const;
    bool operator==(const Id& o) const;
    bool operator!=(const Id& o) const { return !(*this == o); }
    bool operator==(const QString& t) const { return text() == t; }

    struct Text;  // a text with its count of Ids that hold it

private:
    explicit Id(const std::array<unsigned char, 16>& bytes);

    std::array<unsigned char, 16> _bytes{};
    // Null when the identifier is in _bytes.
    Text* _other = nullptr;
};

enum class StepType {
    MOUSE_MOVE,
    MOUSE_PRESS,
    MOUSE_RELEASE,
    MOUSE_CLICK,
    MOUSE_SCROLL,
    KEY_PRESS,
    KEY_RELEASE
};
inline constexpr size_t kStepTypeCount = size_t(StepType::KEY_RELEASE) + 1;
// The stored texts, by enumerator.
inline constexpr std::array<std::string_view, kStepTypeCount> kStepTypeTexts = {
    "mouse_move",   "mouse_press", "mouse_release", "mouse_click",
    "mouse_scroll", "key_press",   "key_release"};
static_assert(std::ranges::none_of(kStepTypeTexts, &std::string_view::empty));
QString step_type_text(StepType type);
std::optional<StepType> step_type_from_text(const QString& text);
QList<StepType> all_step_types();

enum class JobKind { ONCE, DAILY, INTERVAL };
inline constexpr size_t kJobKindCount = size_t(JobKind::INTERVAL) + 1;
inline constexpr std::array<std::string_view, kJobKindCount> kJobKindTexts = {"once", "daily",
                                                                              "interval"};
static_assert(std::ranges::none_of(kJobKindTexts, &std::string_view::empty));
QString job_kind_text(JobKind kind);
std::optional<JobKind> job_kind_from_text(const QString& text);

// The current local time as YYYY-MM-DDTHH:MM:SS, the fraction of the second cut off.
QString now_iso();
QString now_iso(const Clock& clock);

// The longest delay before a step that the editor sets or shows.
inline constexpr qint64 kMaxDelayMs = 3'600'000;

struct Step {
    Id id = Id::create();
    StepType type = StepType::MOUSE_CLICK;
    qint64 delay_ms = 0;
    bool enabled = true;
    QString comment;
    Json params = Json::object();
};

struct Macro {
    Id id = Id::create();
    QString name = QStringLiteral("Новый сценарий");
    QList<Step> steps;
    QString created_at = now_iso();
    QString updated_at = created_at;
};

struct ScheduleJob {
    Id id = Id::create();
    QString name = QStringLiteral("Задание");
    bool enabled = true;
    JobKind kind = JobKind::ONCE;
    std::optional<QString> run_at_iso;
    std::optional<QString> daily_time_hhmm;
    std::optional<qint64> interval_minutes;
    std::optional<QString> next_run_iso;
    QList<Id> macro_ids;
};
