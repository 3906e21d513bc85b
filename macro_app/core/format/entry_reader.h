/*
 * Builds steps, macros and jobs from parsed JSON through an accessor type A, so one set of rules
 * serves both the parser's document and JSON values in memory. Steps and jobs first gather their
 * known members and then convert them; a macro is filled member by member in MacroFields and
 * completed by macro_of. Unknown members are ignored, and missing or unusable ones mostly get
 * defaults, so a damaged entry still gives a usable object. Callers check that an entry is an
 * object before handing it over where the input is a list.
 */
#pragma once

// The entry rules shared by the state file, the exchange file and the clipboard's steps: how a
// step, a macro and a job are read from their entries, over either accessor of json_access.h.
// For the readers in this folder only.

#include "json_access.h"

namespace entry_reader {

using namespace json_access;

// Finds the position of a stored text by exact comparison. Callers cast the position to the enum,
// so the order of a table is part of the file format's meaning; without a match they keep their
// default.
template <size_t N>
std::optional<size_t> stored_text_index(const std::array<std::string_view, N>& texts,
                                        std::string_view s) {
    for (size_t i = 0; i < N; ++i)
        if (texts[i] == s) return i;
    return std::nullopt;
}

// A missing, empty or non-string identifier is replaced by a fresh one, so reading the same entry
// twice can give different identifiers.
template <class A>
Id read_id(const std::optional<typename A::Ref>& v) {
    if (!v || A::kind(*v) != Kind::string || A::string(*v).empty()) return Id::create();
    return Id(A::string(*v));
}

// The values of the named members of an object, by position in `names`; a member given twice
// counts with its last value.
template <class A, size_t N>
std::array<std::optional<typename A::Ref>, N> members(
    typename A::Ref object, const std::array<std::string_view, N>& names) {
    // Names that the object lacks stay empty here, which lets callers tell a missing member from
    // one holding null.
    std::array<std::optional<typename A::Ref>, N> found;
    A::for_each_member(object, [&](std::string_view key, typename A::Ref v) {
        for (size_t i = 0; i < N; ++i)
            if (key == names[i]) found[i] = v;
    });
    return found;
}

template <class A>
Step read_step(typename A::Ref entry) {
    // The bindings below take the values by position, so both lists must change together: swapping
    // "type" and "delay_ms" here alone would read the delay as the type.
    static constexpr std::array<std::string_view, 6> kNames = {"id",      "type",    "delay_ms",
                                                               "enabled", "comment", "params"};
    const auto [id, type, delay, enabled, comment, params] = members<A>(entry, kNames);
    // Stays when the type is missing, not a string or not in the table; the step is kept, not
    // dropped.
    StepType step_type = StepType::MOUSE_CLICK;
    if (type && A::kind(*type) == Kind::string)
        if (const auto i = stored_text_index(kStepTypeTexts, A::string(*type)))
            step_type = static_cast<StepType>(*i);
    // Starts as an empty object, so a step has object params even when the entry gives none.
    Json step_params = Json::object();
    if (is_nonempty<A>(params, Kind::object)) merge_object<A>(step_params, *params);
    // A step without "enabled" is enabled, and a delay that is missing or gives no whole number
    // becomes 0.
    return Step{read_id<A>(id),
                step_type,
                delay ? whole_number<A>(*delay).value_or(0) : 0,
                !enabled || flag<A>(*enabled),
                comment ? text<A>(*comment) : QString(),
                std::move(step_params)};
}

// The object elements of a step array, each read as a step; nothing for any other value.
template <class A>
void append_steps(QList<Step>& steps, typename A::Ref array) {
    if (A::kind(array) != Kind::array) return;
    A::for_each_element(array, [&](typename A::Ref e) {
        if (A::kind(e) == Kind::object) steps.append(read_step<A>(e));
    });
}

// A macro entry as its members are met; a member given twice counts with its last value.
struct MacroFields {
    // Empty until the member is met, and again after an unusable text value; macro_of then
    // supplies the default.
    std::optional<Id> id;
    std::optional<QString> name;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;
    QList<Step> steps;
};

template <class A>
void take_macro_member(MacroFields& m, std::string_view key, typename A::Ref v) {
    const std::optional<typename A::Ref> value(v);
    if (key == "id") {
        m.id = read_id<A>(value);
    } else if (key == "name") {
        m.name = nonempty_text<A>(value);
    } else if (key == "created_at") {
        m.created_at = nonempty_text<A>(value);
    } else if (key == "updated_at") {
        m.updated_at = nonempty_text<A>(value);
    } else if (key == "steps") {
        // A repeated "steps" replaces the earlier list: three steps followed by a list of two
        // leave two, not five. A repeat that is not an array leaves none.
        m.steps.clear();
        if (A::kind(v) == Kind::array) m.steps.reserve(qsizetype(A::size(v)));
        append_steps<A>(m.steps, v);
    }
}

// Uses up the gathered fields and fills the gaps. Each time falls back to `now` on its own, so a
// stored creation time survives a missing update time.
inline Macro macro_of(MacroFields&& m, const QString& now) {
    return Macro{m.id ? std::move(*m.id) : Id::create(),
                 m.name.value_or(QStringLiteral("Сценарий")), std::move(m.steps),
                 m.created_at.value_or(now), m.updated_at.value_or(now)};
}

template <class A>
Macro read_macro(typename A::Ref entry, const QString& now) {
    MacroFields fields;
    A::for_each_member(entry, [&](std::string_view key, typename A::Ref v) {
        take_macro_member<A>(fields, key, v);
    });
    return macro_of(std::move(fields), now);
}

// Keeps an empty string as a value, while null, a missing member or another type gives no value.
template <class A>
std::optional<QString> optional_text(const std::optional<typename A::Ref>& v) {
    if (!v || A::kind(*v) != Kind::string) return std::nullopt;
    return from_utf8(A::string(*v));
}

template <class A>
ScheduleJob read_job(typename A::Ref entry) {
    using Ref = typename A::Ref;
    static constexpr std::array<std::string_view, 9> kNames = {"id",
                                                               "name",
                                                               "enabled",
                                                               "kind",
                                                               "run_at_iso",
                                                               "daily_time_hhmm",
                                                               "interval_minutes",
                                                               "next_run_iso",
                                                               "macro_ids"};
    const auto [id, name, enabled, kind, run_at, daily, interval, next_run, macro_ids] =
        members<A>(entry, kNames);
    JobKind job_kind = JobKind::ONCE;
    if (kind && A::kind(*kind) == Kind::string)
        if (const auto i = stored_text_index(kJobKindTexts, A::string(*kind)))
            job_kind = static_cast<JobKind>(*i);
    // Elements that are not strings are skipped; the rest keep their order and repeats.
    QList<Id> ids;
    if (macro_ids && A::kind(*macro_ids) == Kind::array)
        A::for_each_element(*macro_ids, [&](Ref e) {
            if (A::kind(e) == Kind::string) ids.append(Id(A::string(e)));
        });
    // Unlike a step's delay, an interval without a usable number stays empty and does not become
    // 0.
    return ScheduleJob{read_id<A>(id),
                       nonempty_text<A>(name).value_or(QStringLiteral("Задание")),
                       !enabled || flag<A>(*enabled),
                       job_kind,
                       optional_text<A>(run_at),
                       optional_text<A>(daily),
                       interval ? whole_number<A>(*interval) : std::nullopt,
                       optional_text<A>(next_run),
                       std::move(ids)};
}

// The object elements of a step array, read as the state file reads steps, with new identifiers.
template <class A>
QList<Step> steps_with_new_ids(typename A::Ref array) {
    QList<Step> steps;
    if (A::kind(array) != Kind::array) return steps;
    // Counts the skipped elements too, so the list may reserve more than it fills.
    steps.reserve(qsizetype(A::size(array)));
    A::for_each_element(array, [&](typename A::Ref entry) {
        if (A::kind(entry) != Kind::object) return;
        Step step = read_step<A>(entry);
        // Replaces even a valid stored identifier, so that a step pasted beside its original does
        // not share its identifier.
        step.id = Id::create();
        steps.append(std::move(step));
    });
    return steps;
}

}  // namespace entry_reader
