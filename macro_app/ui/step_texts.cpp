#include "step_texts.h"

#include "core/step_params.h"
#include "core/window_binding.h"

namespace {

// A parameter as stored: texts as they are, numbers in decimal; `missing` when not given.
QString param_text(const Json& p, const char* key, const QString& missing) {
    return StepParams(p).stored_text(key).value_or(missing);
}

// « в gedit» for a step that plays into a window: its program, or its title when the program is
// not known.
QString in_window(const Json& p) {
    const std::optional<StepWindow> w = step_window(p);
    if (!w) return {};
    const QString program = QString::fromStdString(w->wanted.program);
    return QStringLiteral(" в ") +
           (program.isEmpty() ? QStringLiteral("«%1»").arg(QString::fromStdString(w->wanted.title))
                              : program);
}

}  // namespace

QString step_type_ru(StepType type) {
    switch (type) {
        case StepType::MOUSE_MOVE:
            return QStringLiteral("Мышь: перемещение");
        case StepType::MOUSE_PRESS:
            return QStringLiteral("Мышь: нажать");
        case StepType::MOUSE_RELEASE:
            return QStringLiteral("Мышь: отпустить");
        case StepType::MOUSE_CLICK:
            return QStringLiteral("Мышь: клик");
        case StepType::MOUSE_SCROLL:
            return QStringLiteral("Мышь: прокрутка");
        case StepType::KEY_PRESS:
            return QStringLiteral("Клавиатура: нажать");
        case StepType::KEY_RELEASE:
            return QStringLiteral("Клавиатура: отпустить");
    }
    return {};
}

// What the step does, without its window.
static QString step_action(const Step& step);

QString step_desc(const Step& step) {
    return step_action(step) +
           (step.type == StepType::MOUSE_MOVE ? QString() : in_window(step.params));
}

static QString step_action(const Step& step) {
    const Json& p = step.params;
    const QString zero = QStringLiteral("0");
    const QString left = QStringLiteral("left");
    // A missing coordinate plays and edits as 0, so it is described as 0 too.
    const auto at = [&] {
        return QStringLiteral("(%1,%2)").arg(param_text(p, "x", zero), param_text(p, "y", zero));
    };
    switch (step.type) {
        case StepType::MOUSE_MOVE:
            return QStringLiteral("Переместить мышь в ") + at();
        case StepType::MOUSE_PRESS:
            return QStringLiteral("Нажать %1 в %2").arg(param_text(p, "button", left), at());
        case StepType::MOUSE_RELEASE:
            return QStringLiteral("Отпустить %1 в %2").arg(param_text(p, "button", left), at());
        case StepType::MOUSE_CLICK:
            return QStringLiteral("Клик %1 в %2").arg(param_text(p, "button", left), at()) +
                   (step_is_double(step) ? QStringLiteral(" (двойной)") : QString());
        case StepType::MOUSE_SCROLL:
            return QStringLiteral("Прокрутка dx=%1 dy=%2")
                .arg(param_text(p, "dx", zero), param_text(p, "dy", zero));
        case StepType::KEY_PRESS:
            return QStringLiteral("Нажать ") + param_text(p, "key", QString());
        case StepType::KEY_RELEASE:
            return QStringLiteral("Отпустить ") + param_text(p, "key", QString());
    }
    return {};
}

bool step_is_double(const Step& step) {
    // As playback reads it: true, or a number other than 0.
    return StepParams(step.params).flag("double").value_or(false);
}
