/*
 * Turns macros, their steps and schedule jobs into JSON objects for tests to compare against. A
 * macro's entry nests the entries of its steps, while a job refers to its macros by id text alone.
 * Both keep the order of the lists they are built from.
 */
#pragma once

// The state file's entries built plainly with nlohmann's own values, member by member as the
// layouts list them: what the program's hand-written writer must produce.

#include "core/model.h"

// An absent value becomes JSON null, so its key stays in the entry; a present but empty string is
// written as "".
inline Json optional_entry(const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json();
}

inline Json step_to_entry(const Step& step) {
    Json e = Json::object();
    e["id"] = step.id.text().toStdString();
    e["type"] = step_type_text(step.type).toStdString();
    e["delay_ms"] = step.delay_ms;
    e["enabled"] = step.enabled;
    e["comment"] = step.comment.toStdString();
    // Params that are not an object, null among them, are written as {}.
    e["params"] = step.params.is_object() ? step.params : Json::object();
    return e;
}

inline Json macro_to_entry(const Macro& macro) {
    Json e = Json::object();
    e["id"] = macro.id.text().toStdString();
    e["name"] = macro.name.toStdString();
    e["created_at"] = macro.created_at.toStdString();
    e["updated_at"] = macro.updated_at.toStdString();
    // Set before the loop so that a macro without steps gets [] instead of lacking the key.
    e["steps"] = Json::array();
    for (const Step& step : macro.steps) e["steps"].push_back(step_to_entry(step));
    return e;
}

inline Json job_to_entry(const ScheduleJob& job) {
    Json e = Json::object();
    e["id"] = job.id.text().toStdString();
    e["name"] = job.name.toStdString();
    e["enabled"] = job.enabled;
    e["kind"] = job_kind_text(job.kind).toStdString();
    e["run_at_iso"] = optional_entry(job.run_at_iso);
    e["daily_time_hhmm"] = optional_entry(job.daily_time_hhmm);
    e["interval_minutes"] = job.interval_minutes ? Json(*job.interval_minutes) : Json();
    e["next_run_iso"] = optional_entry(job.next_run_iso);
    e["macro_ids"] = Json::array();
    for (const Id& id : job.macro_ids) e["macro_ids"].push_back(id.text().toStdString());
    return e;
}
