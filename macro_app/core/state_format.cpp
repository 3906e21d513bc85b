/*
 * Writes the whole state, a single macro or a list of steps as JSON text through a TextWriter, and
 * fills a store with an example. The `member` overloads choose the written form from the C++ type
 * of the value, and the emit functions call them in sequence, so the order of calls is the order
 * of keys in the text. State file and exports share the same emit functions, so a change to an
 * entry's layout reaches them all.
 */
#include "state_format.h"

#include "storage.h"

namespace {

// One member, "key": value, written as its type is stored; an empty optional as null.
void member(TextWriter& w, std::string_view key, const Id& v) {
    w.key(key);
    w.id(v);
}
void member(TextWriter& w, std::string_view key, const QString& v) {
    w.key(key);
    w.text(v);
}
void member(TextWriter& w, std::string_view key, std::string_view utf8) {
    w.key(key);
    w.text_utf8(utf8);
}
void member(TextWriter& w, std::string_view key, qint64 v) {
    w.key(key);
    w.number(v);
}
void member(TextWriter& w, std::string_view key, bool v) {
    w.key(key);
    w.boolean(v);
}
void member(TextWriter& w, std::string_view key, const Json& v) {
    w.key(key);
    w.json(v);
}
// A text literal would otherwise be taken for a bool.
void member(TextWriter& w, std::string_view key, const char* v) = delete;
template <class T>
void member(TextWriter& w, std::string_view key, const std::optional<T>& v) {
    // Overload resolution on the held value picks the writer, so the held type needs a `member`
    // overload of its own.
    if (v) return member(w, key, *v);
    w.key(key);
    w.null();
}

// "key": [each item as `write` writes it].
template <class Items, class Write>
void array_member(TextWriter& w, std::string_view key, const Items& items, Write write) {
    // `write` has to produce exactly one value per item. An empty list still writes its key, with
    // an empty array.
    w.key(key);
    w.begin_array();
    for (const auto& item : items) write(w, item);
    w.end_array();
}

void emit_step(TextWriter& w, const Step& step) {
    // Being a const lvalue like `step.params`, this lets the choice below bind to either one
    // without copying the JSON.
    static const Json kNoParams = Json::object();
    w.begin_object();
    member(w, "id", step.id);
    // The enum value is the index, so the text table must keep the order of StepType; reordering
    // only one of them would store wrong type names.
    member(w, "type", kStepTypeTexts[size_t(step.type)]);
    member(w, "delay_ms", step.delay_ms);
    member(w, "enabled", step.enabled);
    member(w, "comment", step.comment);
    member(w, "params", step.params.is_object() ? step.params : kNoParams);
    w.end_object();
}

void emit_macro(TextWriter& w, const Macro& macro) {
    w.begin_object();
    member(w, "id", macro.id);
    member(w, "name", macro.name);
    member(w, "created_at", macro.created_at);
    member(w, "updated_at", macro.updated_at);
    array_member(w, "steps", macro.steps, emit_step);
    w.end_object();
}

void emit_job(TextWriter& w, const ScheduleJob& job) {
    w.begin_object();
    member(w, "id", job.id);
    member(w, "name", job.name);
    member(w, "enabled", job.enabled);
    // Indexed by the enum value as well, so the table must follow the order of JobKind.
    member(w, "kind", kJobKindTexts[size_t(job.kind)]);
    member(w, "run_at_iso", job.run_at_iso);
    member(w, "daily_time_hhmm", job.daily_time_hhmm);
    member(w, "interval_minutes", job.interval_minutes);
    member(w, "next_run_iso", job.next_run_iso);
    array_member(w, "macro_ids", job.macro_ids, [](TextWriter& out, const Id& id) { out.id(id); });
    w.end_object();
}

// A state file holds a few hundred bytes per step; reserving once saves the copies of growing.
size_t estimated_size(size_t steps) {
    // 100 steps give 4096 + 32000 = 36096 bytes.
    return 4096 + 320 * steps;
}

}  // namespace

void write_state(TextWriter& w, const AppStorage& s, const QString& saved_at) {
    size_t steps = 0;
    // The steps are counted before anything is written because the reservation must come first.
    // Settings and jobs are not counted; the fixed part of the estimate stands for them.
    for (const Macro& m : s.macros) steps += size_t(m.steps.size());
    w.reserve(estimated_size(steps));
    w.begin_object();
    member(w, "settings", s.settings);
    array_member(w, "macros", s.macros, emit_macro);
    array_member(w, "jobs", s.jobs, emit_job);
    member(w, "saved_at", saved_at);
    w.end_object();
}

QByteArray write_macro_text(const Macro& macro) {
    TextWriter w;
    w.reserve(estimated_size(size_t(macro.steps.size())));
    emit_macro(w, macro);
    const std::string_view text = w.result();
    // The view does not own its bytes, so they are copied into the result while `w` is still
    // alive.
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray write_steps_text(const QList<Step>& steps) {
    TextWriter w;
    w.reserve(estimated_size(size_t(steps.size())));
    w.begin_array();
    for (const Step& step : steps) emit_step(w, step);
    w.end_array();
    const std::string_view text = w.result();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Replaces all macros and jobs but leaves the settings as they are. It does not save; that is left
// to the caller.
void AppStorage::apply_example_state() {
    // Read once, so that both timestamps of the example are equal.
    const QString now = now_iso(*_clock);
    auto step = [](StepType type, qint64 delay_ms, Json params) {
        Step s;
        s.type = type;
        s.delay_ms = delay_ms;
        s.params = std::move(params);
        return s;
    };
    const Json key = {{"key", "Key.enter"}};
    Macro example;
    example.name = QStringLiteral("Пример: клик + Enter");
    example.steps = {step(StepType::MOUSE_CLICK, 0,
                          {{"x", 200}, {"y", 200}, {"button", "left"}, {"double", false}}),
                     step(StepType::KEY_PRESS, 400, key), step(StepType::KEY_RELEASE, 10, key)};
    example.created_at = example.updated_at = now;
    macros = {std::move(example)};
    jobs.clear();
}
