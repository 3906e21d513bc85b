#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>

#include "model.h"
#include "platform/input.h"

// The name a pressed key goes by for the hotkeys: "Key." and the special-key name, otherwise the
// key's textual form (also for character keys, so only special keys act as hotkeys).
QString hotkey_name(const platform::Key& key);

// Action ("record", "stop", "pause", "play") to binding text, in that order.
using HotkeyBindings = QList<QPair<QString, QString>>;

// The four hotkey settings as stored (a missing key gives its default, a non-text value the empty
// text, which leaves that binding unchanged).
HotkeyBindings hotkey_bindings_from_settings(const Json& map);
// The keys recording leaves out: the four hotkey settings, normalised, the unrecognised ones
// dropped.
QSet<QString> compute_ignore_keys(const Json& map);

// Whether the binding (normalised) is a key that types or edits text: Space, Enter, Tab,
// Backspace, Delete, a letter or a digit. Bound, every such press anywhere would fire it.
bool hotkey_types_text(const QString& binding);

// Macro identifier (as text) to the binding of its hotkey.
using MacroHotkeys = QMap<QString, QString>;

// What already holds a binding in the settings, both compared normalised: one of the four global
// hotkeys (`action` is "record", "stop", "pause" or "play"), else the hotkey of a macro other than
// the one named (`macro_id`). Both empty when the binding is free.
struct HotkeyOwner {
    QString action;
    QString macro_id;
    bool free() const { return action.isEmpty() && macro_id.isEmpty(); }
};
HotkeyOwner hotkey_owner(const Json& map, const QString& binding, const QString& except_macro_id);

// The four global hotkeys. One keyboard listener for the whole run; one signal per press of a
// bound key, emitted on the listener's thread (connect with the automatic connection type to get
// it queued to the receiver's thread).
class Hotkeys : public QObject {
    Q_OBJECT

public:
    explicit Hotkeys(platform::InputBackend& backend, const HotkeyBindings& bindings = {},
                     QObject* parent = nullptr);
    ~Hotkeys() override;

    // For each action, a non-empty text in `bindings` replaces its binding; missing or empty
    // values, and unknown actions, change nothing. Safe while the listener runs.
    void set_bindings(const HotkeyBindings& bindings);
    HotkeyBindings bindings() const;
    // Replaces the macros' hotkeys. A press that no global hotkey takes fires macro_pressed for
    // the macro bound to it.
    void set_macro_bindings(const MacroHotkeys& bindings);
    MacroHotkeys macro_bindings() const;

    // Starts the listener unless it runs. Returns false when global input is unavailable; the
    // reason (Russian, for the status bar) is then in last_error().
    bool start();
    // Stops the listener and forgets the keys held down.
    void stop();
    bool is_running() const { return _listener != nullptr; }
    // While held, no press fires anything (the keys are still followed): a field that takes a
    // hotkey gets the pressed key instead of its action.
    void hold(bool held);
    bool is_held() const;
    QString last_error() const { return _last_error; }

signals:
    void record_pressed();
    void stop_pressed();
    void pause_pressed();
    void play_pressed();
    void macro_pressed(const QString& macro_id);

private:
    void _on_press(const platform::Key& key);
    void _on_release(const platform::Key& key);

    platform::InputBackend& _backend;
    mutable std::mutex _lock;  // guards _bindings, _macro_bindings, _down and _held
    QString _bindings[4];      // record, stop, pause, play
    MacroHotkeys _macro_bindings;
    QSet<QString> _down;
    bool _held = false;
    // Touched on the GUI thread only.
    std::unique_ptr<platform::Listener> _listener;
    QString _last_error;
};
