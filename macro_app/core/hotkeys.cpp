#include "hotkeys.h"

#include "listeners.h"
#include "storage.h"
#include "util.h"

namespace {

struct Action {
    const char* name;
    const char* setting;
    const char* default_binding;
};

// The order in which bindings are applied and compared.
constexpr Action kActions[4] = {
    {"record", "hotkey_record", "Key.f9"},
    {"stop", "hotkey_stop", "Key.f10"},
    {"pause", "hotkey_pause", "Key.f8"},
    {"play", "hotkey_play", "Key.f7"},
};

// The text read of a setting; nullptr when the key is missing.
const Json* find_setting(const Json& settings, const char* key) {
    if (!settings.is_object()) return nullptr;
    const auto it = settings.find(key);
    return it == settings.end() ? nullptr : &*it;
}

}  // namespace

QString hotkey_name(const platform::Key& key) {
    if (key.kind == platform::Key::Kind::Special && !key.name.empty())
        return QStringLiteral("Key.") + QString::fromStdString(key.name);
    return QString::fromStdString(key.repr);
}

HotkeyBindings hotkey_bindings_from_settings(const Json& settings) {
    HotkeyBindings bindings;
    for (const Action& a : kActions) {
        const Json* value = find_setting(settings, a.setting);
        bindings.append({QString::fromLatin1(a.name),
                         value ? json_text(*value) : QString::fromLatin1(a.default_binding)});
    }
    return bindings;
}

QSet<QString> compute_ignore_keys(const Json& settings) {
    QSet<QString> keys;
    for (const Action& a : kActions) {
        const Json* value = find_setting(settings, a.setting);
        const QString key = normalize_hotkey(value ? json_text(*value) : QString());
        if (!key.isEmpty()) keys.insert(key);
    }
    return keys;
}

Hotkeys::Hotkeys(platform::InputBackend& backend, const HotkeyBindings& bindings, QObject* parent)
    : QObject(parent), _backend(backend) {
    for (int i = 0; i < 4; ++i) _bindings[i] = QString::fromLatin1(kActions[i].default_binding);
    set_bindings(bindings);
}

Hotkeys::~Hotkeys() {
    stop();
}

void Hotkeys::set_bindings(const HotkeyBindings& bindings) {
    std::lock_guard lock(_lock);
    for (int i = 0; i < 4; ++i) {
        for (const auto& [action, text] : bindings) {
            if (action == QLatin1String(kActions[i].name) && !text.isEmpty()) {
                _bindings[i] = text;
                break;
            }
        }
    }
}

HotkeyBindings Hotkeys::bindings() const {
    std::lock_guard lock(_lock);
    HotkeyBindings out;
    for (int i = 0; i < 4; ++i) out.append({QString::fromLatin1(kActions[i].name), _bindings[i]});
    return out;
}

bool Hotkeys::start() {
    if (_listener) return true;
    _last_error.clear();
    _listener = start_listener(
        _backend,
        [this](platform::InputBackend& backend) {
            return backend.create_keyboard_listener(
                {[this](const platform::Key& key, platform::EventTime) { _on_press(key); },
                 [this](const platform::Key& key, platform::EventTime) { _on_release(key); }});
        },
        &_last_error);
    return _listener != nullptr;
}

void Hotkeys::stop() {
    stop_listener(_listener);
    std::lock_guard lock(_lock);
    _down.clear();
}

void Hotkeys::_on_press(const platform::Key& key) {
    const QString name = hotkey_name(key);
    int action = -1;
    {
        std::lock_guard lock(_lock);
        if (_down.contains(name)) return;  // auto-repeat
        _down.insert(name);
        for (int i = 0; i < 4 && action < 0; ++i)
            if (_bindings[i] == name) action = i;
    }
    switch (action) {
        case 0:
            emit record_pressed();
            break;
        case 1:
            emit stop_pressed();
            break;
        case 2:
            emit pause_pressed();
            break;
        case 3:
            emit play_pressed();
            break;
        default:
            break;
    }
}

void Hotkeys::_on_release(const platform::Key& key) {
    const QString name = hotkey_name(key);
    std::lock_guard lock(_lock);
    _down.remove(name);
}
