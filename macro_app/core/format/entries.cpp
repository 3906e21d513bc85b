/*
 * Writes steps, macros and jobs as JSON objects in a fixed member order, and reads single entries
 * from JSON values in memory. The overloads of member() pick the JSON form from the C++ type, so
 * the entry writers only name keys and fields. Reading goes through the templates of
 * entry_reader.h, so both directions depend on the same tables of type and kind texts.
 */
#include "entries.h"

#include "entry_reader.h"

using json_access::JsonAccess;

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
// Forwards a held value to the overload for its type. A job without a next run therefore still has
// the key, with null, which the reader takes as no value.
template <class T>
void member(TextWriter& w, std::string_view key, const std::optional<T>& v) {
    if (v) return member(w, key, *v);
    w.key(key);
    w.null();
}

}  // namespace

void write_step_entry(TextWriter& w, const Step& step) {
    // Written for params that are not an object, so that "params" is an object in every entry. As
    // a named constant it can be chosen below without a copy.
    static const Json kNoParams = Json::object();
    w.begin_object();
    member(w, "id", step.id);
    // The enum value is the index into the table, so the table must follow the order of StepType.
    member(w, "type", kStepTypeTexts[size_t(step.type)]);
    member(w, "delay_ms", step.delay_ms);
    member(w, "enabled", step.enabled);
    member(w, "comment", step.comment);
    member(w, "params", step.params.is_object() ? step.params : kNoParams);
    w.end_object();
}

void write_macro_entry(TextWriter& w, const Macro& macro) {
    w.begin_object();
    member(w, "id", macro.id);
    member(w, "name", macro.name);
    member(w, "created_at", macro.created_at);
    member(w, "updated_at", macro.updated_at);
    write_list_member(w, "steps", macro.steps, write_step_entry);
    w.end_object();
}

void write_job_entry(TextWriter& w, const ScheduleJob& job) {
    w.begin_object();
    member(w, "id", job.id);
    member(w, "name", job.name);
    member(w, "enabled", job.enabled);
    member(w, "kind", kJobKindTexts[size_t(job.kind)]);
    member(w, "run_at_iso", job.run_at_iso);
    member(w, "daily_time_hhmm", job.daily_time_hhmm);
    member(w, "interval_minutes", job.interval_minutes);
    member(w, "next_run_iso", job.next_run_iso);
    write_list_member(w, "macro_ids", job.macro_ids,
                      [](TextWriter& out, const Id& id) { out.id(id); });
    w.end_object();
}

// A fixed part plus an allowance for each step: 10 steps give 4096 + 3200 = 7296 bytes.
size_t entries_text_size(size_t steps) {
    return 4096 + 320 * steps;
}

Macro macro_from_entry(const Json& entry) {
    // The time is taken once, so a macro that lacks both times gets the same one for both.
    return entry_reader::read_macro<JsonAccess>(&entry, now_iso());
}

Step step_from_entry(const Json& entry) {
    return entry_reader::read_step<JsonAccess>(&entry);
}

ScheduleJob job_from_entry(const Json& entry) {
    return entry_reader::read_job<JsonAccess>(&entry);
}
