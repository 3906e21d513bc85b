#pragma once

// Long recordings for the benchmarks.

#include <utility>

#include "core/model.h"

// A recorded step: the recorder's usual delays of 8 to 47 ms.
inline Step recorded_step(int i, StepType type, Json params) {
    Step step;
    step.type = type;
    step.delay_ms = 8 + i % 40;
    step.params = std::move(params);
    return step;
}

// A macro of `steps` steps, step i being `make(i)`.
template <class Make>
Macro recording(int steps, Make make) {
    Macro macro;
    macro.name = QStringLiteral("Запись");
    macro.steps.reserve(steps);
    for (int i = 0; i < steps; ++i) macro.steps.append(make(i));
    return macro;
}
