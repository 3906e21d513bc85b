/*
 * Ties each step type to the parameters it carries and reads them from a step's JSON without
 * changing it. default_step_params builds its map from the set that step_params_of returns, so the
 * two agree on which members a type has. Both readers go through find, so a missing member, a null
 * one and a map that is not an object look alike to them.
 */
#include "step_params.h"

StepParamSet step_params_of(StepType type) {
    switch (type) {
        case StepType::MOUSE_MOVE:
            return {.position = true};
        case StepType::MOUSE_PRESS:
        case StepType::MOUSE_RELEASE:
            return {.position = true, .button = true};
        case StepType::MOUSE_CLICK:
            return {.position = true, .button = true, .double_click = true};
        case StepType::MOUSE_SCROLL:
            return {.scroll = true};
        case StepType::KEY_PRESS:
        case StepType::KEY_RELEASE:
            return {.key = true};
    }
    // A type with no case above carries nothing, and default_step_params then gives an empty
    // object, not null.
    return {};
}

Json default_step_params(StepType type) {
    const StepParamSet set = step_params_of(type);
    Json p = Json::object();
    if (set.position) {
        p["x"] = 0;
        p["y"] = 0;
    }
    if (set.button) p["button"] = "left";
    if (set.double_click) p["double"] = false;
    if (set.scroll) {
        p["dx"] = 0;
        p["dy"] = 0;
    }
    if (set.key) p["key"] = "";
    return p;
}

const Json* StepParams::find(const char* key) const {
    if (!_params.is_object()) return nullptr;
    const auto it = _params.find(key);
    return it == _params.end() || it->is_null() ? nullptr : &*it;
}

std::optional<bool> StepParams::flag(const char* key) const {
    const Json* v = find(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    return std::nullopt;
}

std::optional<QString> StepParams::stored_text(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    // Returned without the quotes and escapes that dump() would add.
    if (v->is_string()) return QString::fromStdString(v->get_ref<const std::string&>());
    if (const std::string_view kept = kept_number_text(*v); !kept.empty())
        return QString::fromUtf8(kept.data(), qsizetype(kept.size()));
    return QString::fromStdString(v->dump());
}
