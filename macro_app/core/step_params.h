#pragma once

#include <QString>
#include <optional>

#include "model.h"

// The parameters each step type carries in its `params` map.
struct StepParamSet {
    bool position = false;      // x, y
    bool button = false;        // button
    bool double_click = false;  // double
    bool scroll = false;        // dx, dy
    bool key = false;           // key
};
StepParamSet step_params_of(StepType type);
// A new step's parameters, and those of a step whose type changes: each parameter of the type
// with its default, in the order above.
Json default_step_params(StepType type);

// Reads a step's parameters. A member that is missing or null is not given. Reading leaves the
// map alone: members the type does not use and keys the program does not know stay as they are.
class StepParams {
public:
    explicit StepParams(const Json& params) : _params(params) {}

    // A map, or nothing at all (null); anything else is no parameter map.
    bool is_map() const { return _params.is_object() || _params.is_null(); }
    const Json* find(const char* key) const;
    // Yes or no as playback takes it: true, or a number other than 0; not given reads as false,
    // a value of any other type as nullopt.
    std::optional<bool> flag(const char* key) const;
    // The value as stored: a text as it is, anything else in JSON; nullopt when not given.
    std::optional<QString> stored_text(const char* key) const;

private:
    const Json& _params;
};
