#pragma once

#include <QMap>
#include <QString>
#include <array>

#include "model.h"

// The settings map holds the nine settings a store starts with and, after them, the later ones
// once they are set and any key a file brought that the program does not know, kept as it was
// read. Each setting reads its value with the typed read of its kind; a key missing from the map
// reads as the setting's default.

// Yes or no: the flag read.
struct FlagSetting {
    const char* key;
    bool default_value;

    bool read(const Json& map) const;
    void write(Json& map, bool value) const;
};

// A whole number: the whole-number read. The settings tab offers `min` to `max`.
struct NumberSetting {
    const char* key;
    qint64 default_value;
    qint64 min;
    qint64 max;

    qint64 read(const Json& map) const;
    // What the settings tab shows: the read clamped to the range. The map keeps a number outside
    // it until the tab writes the setting.
    qint64 read_in_range(const Json& map) const;
    void write(Json& map, qint64 value) const;
};

// A text: the text read. The hotkeys hold key strings.
struct TextSetting {
    const char* key;
    const char* default_value;

    QString read(const Json& map) const;
    void write(Json& map, const QString& value) const;
};

// Texts by name: an object of text members. A missing key or another value reads as empty;
// members that are not texts are left out.
struct TextMapSetting {
    const char* key;

    QMap<QString, QString> read(const Json& map) const;
    void write(Json& map, const QMap<QString, QString>& value) const;
};

namespace settings {

inline constexpr FlagSetting record_mouse_move{"record_mouse_move", true};
inline constexpr NumberSetting move_threshold_px{"move_threshold_px", 6, 1, 100};
inline constexpr NumberSetting move_min_interval_ms{"move_min_interval_ms", 40, 10, 500};
inline constexpr TextSetting hotkey_record{"hotkey_record", "Key.f9"};
inline constexpr TextSetting hotkey_stop{"hotkey_stop", "Key.f10"};
inline constexpr TextSetting hotkey_pause{"hotkey_pause", "Key.f8"};
inline constexpr TextSetting hotkey_play{"hotkey_play", "Key.f7"};
inline constexpr FlagSetting minimize_to_tray{"minimize_to_tray", true};
inline constexpr FlagSetting autostart{"autostart", false};
// Later settings, written only once they are set, so they are not among the nine a store starts
// with.
// Whether a Wayland session is told at start what the program cannot do there.
inline constexpr FlagSetting show_wayland_notice{"show_wayland_notice", true};
// Whether a stopped or failed run lets go of the keys and buttons it still holds.
inline constexpr FlagSetting release_held_after_stop{"release_held_after_stop", false};
// Whether recording notes the window of each click and key and playback finds it again.
inline constexpr FlagSetting bind_windows{"bind_windows", true};
// How long, in seconds, a bound step waits for its window to appear.
inline constexpr NumberSetting window_wait_s{"window_wait_s", 10, 0, 3600};
// What a run does when a step's window does not appear in time: "stop" or "screen" (plays by
// the screen position).
inline constexpr TextSetting window_missing{"window_missing", "stop"};
// Macro identifier to its hotkey's binding.
inline constexpr TextMapSetting macro_hotkeys{"macro_hotkeys"};

// The four hotkeys, in the order of their actions: record, stop, pause, play.
inline constexpr std::array<const TextSetting*, 4> hotkeys = {&hotkey_record, &hotkey_stop,
                                                              &hotkey_pause, &hotkey_play};

// The map a store starts with: the nine keys above from record_mouse_move to autostart, in their
// order, each with its default.
Json defaults();

}  // namespace settings
