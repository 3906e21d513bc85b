#include "state_format.h"

#include "storage.h"

namespace {

void optional_text(TextWriter& w, const std::optional<QString>& v) {
    if (v)
        w.text(*v);
    else
        w.null();
}

void emit_step(TextWriter& w, const Step& step) {
    w.begin_object();
    w.key("id");
    w.id(step.id);
    w.key("type");
    w.text_utf8(kStepTypeTexts[size_t(step.type)]);
    w.key("delay_ms");
    w.number(step.delay_ms);
    w.key("enabled");
    w.boolean(step.enabled);
    w.key("comment");
    w.text(step.comment);
    w.key("params");
    if (step.params.is_object()) {
        w.json(step.params);
    } else {
        w.begin_object();
        w.end_object();
    }
    w.end_object();
}

void emit_macro(TextWriter& w, const Macro& macro) {
    w.begin_object();
    w.key("id");
    w.id(macro.id);
    w.key("name");
    w.text(macro.name);
    w.key("created_at");
    w.text(macro.created_at);
    w.key("updated_at");
    w.text(macro.updated_at);
    w.key("steps");
    w.begin_array();
    for (const Step& step : macro.steps) emit_step(w, step);
    w.end_array();
    w.end_object();
}

void emit_job(TextWriter& w, const ScheduleJob& job) {
    w.begin_object();
    w.key("id");
    w.id(job.id);
    w.key("name");
    w.text(job.name);
    w.key("enabled");
    w.boolean(job.enabled);
    w.key("kind");
    w.text_utf8(kJobKindTexts[size_t(job.kind)]);
    w.key("run_at_iso");
    optional_text(w, job.run_at_iso);
    w.key("daily_time_hhmm");
    optional_text(w, job.daily_time_hhmm);
    w.key("interval_minutes");
    if (job.interval_minutes)
        w.number(*job.interval_minutes);
    else
        w.null();
    w.key("next_run_iso");
    optional_text(w, job.next_run_iso);
    w.key("macro_ids");
    w.begin_array();
    for (const Id& id : job.macro_ids) w.id(id);
    w.end_array();
    w.end_object();
}

// A state file holds a few hundred bytes per step; reserving once saves the copies of growing.
size_t estimated_size(size_t steps) {
    return 4096 + 320 * steps;
}

}  // namespace

void write_state(TextWriter& w, const AppStorage& s, const QString& saved_at) {
    size_t steps = 0;
    for (const Macro& m : s.macros) steps += size_t(m.steps.size());
    w.reserve(estimated_size(steps));
    w.begin_object();
    w.key("settings");
    w.json(s.settings);
    w.key("macros");
    w.begin_array();
    for (const Macro& macro : s.macros) emit_macro(w, macro);
    w.end_array();
    w.key("jobs");
    w.begin_array();
    for (const ScheduleJob& job : s.jobs) emit_job(w, job);
    w.end_array();
    w.key("saved_at");
    w.text(saved_at);
    w.end_object();
}

QByteArray write_macro_text(const Macro& macro) {
    TextWriter w;
    w.reserve(estimated_size(size_t(macro.steps.size())));
    emit_macro(w, macro);
    const std::string_view text = w.result();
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

void AppStorage::apply_example_state() {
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
