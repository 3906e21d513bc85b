/*
 * Turns key events from a platform keyboard listener into Qt signals, and answers questions about
 * the hotkeys stored in a settings map. Each event is reduced to a text name, and a press is
 * matched by that name against the bindings under _lock. The signal goes out after the lock is
 * released. The setters take the same lock, so bindings may change while the listener runs. The
 * free functions need no Hotkeys object.
 */
#include "hotkeys.h"

#include "listeners.h"
#include "settings.h"
#include "util.h"

namespace {

// The order in which bindings are applied and compared.
constexpr const char* kActions[4] = {"record", "stop", "pause", "play"};

}  // namespace

QString hotkey_name(const platform::Key& key) {
    if (key.kind == platform::Key::Kind::special && !key.name.empty())
        return QStringLiteral("Key.") + QString::fromStdString(key.name);
    return QString::fromStdString(key.repr);
}

HotkeyBindings hotkey_bindings_from_settings(const Json& map) {
    HotkeyBindings bindings;
    // Relies on settings::hotkeys having the same order as kActions, since the index alone pairs
    // them.
    for (int i = 0; i < 4; ++i)
        bindings.append({QString::fromLatin1(kActions[i]), settings::hotkeys[i]->read(map)});
    return bindings;
}

QSet<QString> compute_ignore_keys(const Json& map) {
    QSet<QString> keys;
    for (const TextSetting* hotkey : settings::hotkeys) {
        // A setting absent from the map goes in as empty text, not as its default, unlike in
        // hotkey_bindings_from_settings.
        const QString key =
            normalize_hotkey(map.contains(hotkey->key) ? hotkey->read(map) : QString());
        if (!key.isEmpty()) keys.insert(key);
    }
    return keys;
}

HotkeyOwner hotkey_owner(const Json& map, const QString& binding, const QString& except_macro_id) {
    const QString key = normalize_hotkey(binding);
    // Without this exit, an unrecognised binding would match any setting that also normalises to
    // empty.
    if (key.isEmpty()) return {};
    for (int i = 0; i < 4; ++i)
        if (normalize_hotkey(settings::hotkeys[i]->read(map)) == key)
            return {QString::fromLatin1(kActions[i]), {}};
    const MacroHotkeys macros = settings::macro_hotkeys.read(map);
    for (auto it = macros.begin(); it != macros.end(); ++it)
        if (it.key() != except_macro_id && normalize_hotkey(it.value()) == key)
            return {{}, it.key()};
    return {};
}

bool hotkey_types_text(const QString& binding) {
    static const QSet<QString> kEditing = {QStringLiteral("space"), QStringLiteral("enter"),
                                           QStringLiteral("tab"), QStringLiteral("backspace"),
                                           QStringLiteral("delete")};
    const QString key = normalize_hotkey(binding);
    if (!key.startsWith(QLatin1String("Key."))) return false;
    // Drops the four characters of "Key.": "Key.space" leaves "space" and gives true, "Key.f5"
    // leaves "f5" and gives false.
    const QString name = key.mid(4);
    return kEditing.contains(name) || (name.size() == 1 && name[0].isLetterOrNumber());
}

Hotkeys::Hotkeys(platform::InputBackend& backend, const HotkeyBindings& bindings, QObject* parent)
    : QObject(parent), _backend(backend) {
    // Defaults go in first because set_bindings leaves a binding alone when its text is missing or
    // empty.
    for (int i = 0; i < 4; ++i)
        _bindings[i] = QString::fromLatin1(settings::hotkeys[i]->default_value);
    set_bindings(bindings);
}

Hotkeys::~Hotkeys() {
    stop();
}

void Hotkeys::set_bindings(const HotkeyBindings& bindings) {
    std::lock_guard lock(_lock);
    for (int i = 0; i < 4; ++i) {
        for (const auto& [action, text] : bindings) {
            // The first non-empty text for an action wins; later duplicates are ignored. It is
            // stored as given, and _on_press compares exactly, so it must have the form
            // hotkey_name produces.
            if (action == QLatin1String(kActions[i]) && !text.isEmpty()) {
                _bindings[i] = text;
                break;
            }
        }
    }
}

HotkeyBindings Hotkeys::bindings() const {
    std::lock_guard lock(_lock);
    HotkeyBindings out;
    for (int i = 0; i < 4; ++i) out.append({QString::fromLatin1(kActions[i]), _bindings[i]});
    return out;
}

void Hotkeys::set_macro_bindings(const MacroHotkeys& bindings) {
    std::lock_guard lock(_lock);
    _macro_bindings = bindings;
}

MacroHotkeys Hotkeys::macro_bindings() const {
    std::lock_guard lock(_lock);
    return _macro_bindings;
}

void Hotkeys::hold(bool held) {
    std::lock_guard lock(_lock);
    _held = held;
}

bool Hotkeys::is_held() const {
    std::lock_guard lock(_lock);
    return _held;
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
    // Called without _lock, which the key callbacks take: holding it while waiting for one of them
    // would deadlock.
    stop_listener(_listener);
    std::lock_guard lock(_lock);
    // A key still down here may never report its release, and its next press after a restart would
    // pass for auto-repeat.
    _down.clear();
}

void Hotkeys::_on_press(const platform::Key& key) {
    const QString name = hotkey_name(key);
    int action = -1;
    QString macro_id;
    {
        std::lock_guard lock(_lock);
        if (_down.contains(name)) return;  // auto-repeat
        _down.insert(name);
        // Checked after the insert, so a key pressed during the hold does not fire by auto-repeat
        // once the hold ends.
        if (_held) return;
        for (int i = 0; i < 4 && action < 0; ++i)
            if (_bindings[i] == name) action = i;
        // Skipped when a global hotkey matched. Macros sharing a binding resolve to the lowest
        // identifier, as QMap iterates in key order.
        for (auto it = _macro_bindings.begin(); action < 0 && it != _macro_bindings.end(); ++it) {
            if (it.value() == name) {
                macro_id = it.key();
                break;
            }
        }
    }
    // Emitted outside the lock, since a directly connected slot may call back into set_bindings or
    // hold, and the mutex is not recursive.
    if (!macro_id.isEmpty()) {
        emit macro_pressed(macro_id);
        return;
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
    // Must be the same name as at the press, or later presses of the key are dropped as repeats.
    _down.remove(name);
}
