#pragma once

#include <QString>

#include "core/model.h"

// How steps read everywhere in the window: the step table, the add-step menu, the step form.
QString step_type_ru(StepType type);
// The one-line description of a step in the step table.
QString step_desc(const Step& step);
// Whether a click step is a double click, read as playback reads it.
bool step_is_double(const Step& step);
