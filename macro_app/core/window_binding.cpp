/*
 * Turns a window's description into the JSON kept among a step's parameters and reads it back. A
 * pointer step stores a position beside the names, a key step the names alone; step_window accepts
 * both forms, and shift_window_offset uses it to learn whether there is a position to move.
 */
#include "window_binding.h"

#include <cmath>
#include <limits>

#include "settings.h"

namespace {

std::string name_of(const Json& window, const char* key) {
    const auto it = window.find(key);
    return it != window.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Takes 5 and 5.0 but not 5.5. NaN fails the negated comparison and infinity the range check, both
// before the cast, which is undefined for values outside int.
std::optional<int> whole(const Json& window, const char* key) {
    const auto it = window.find(key);
    if (it == window.end() || !it->is_number()) return std::nullopt;
    const double d = it->get<double>();
    if (!(std::trunc(d) == d) || std::abs(d) > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(d);
}

Json names(const platform::WindowInfo& window) {
    return Json{
        {"program", window.program}, {"class", window.window_class}, {"title", window.title}};
}

}  // namespace

std::optional<StepWindow> step_window(const Json& params) {
    if (!params.is_object()) return std::nullopt;
    const auto it = params.find(kWindowParam);
    if (it == params.end() || !it->is_object()) return std::nullopt;
    const Json& w = *it;
    StepWindow out;
    out.wanted = {name_of(w, "program"), name_of(w, "class"), name_of(w, "title")};
    const std::optional<int> x = whole(w, "x"), y = whole(w, "y"), cx = whole(w, "client_x"),
                             cy = whole(w, "client_y");
    // All four or none: with one missing or fractional, the names still count but has_position
    // stays false.
    if (x && y && cx && cy) {
        out.has_position = true;
        out.x = *x;
        out.y = *y;
        out.client_x = *cx;
        out.client_y = *cy;
    }
    return out;
}

Json pointer_window_param(const platform::WindowInfo& window, int x, int y) {
    Json out = names(window);
    // With the pointer at 500 and client_x at 420, x is stored as 80.
    out["x"] = x - window.client_x;
    out["y"] = y - window.client_y;
    out["client_x"] = window.client_x;
    out["client_y"] = window.client_y;
    return out;
}

Json key_window_param(const platform::WindowInfo& window) {
    return names(window);
}

void shift_window_offset(Json& params, int dx, int dy) {
    const std::optional<StepWindow> w = step_window(params);
    if (!w || !w->has_position) return;
    // step_window has found an object here, so [] adds no new member.
    Json& window = params[kWindowParam];
    window["x"] = w->x + dx;
    window["y"] = w->y + dy;
}

QString window_text(const StepWindow& window) {
    QString title = QString::fromStdString(window.wanted.title);
    const QString program = QString::fromStdString(window.wanted.program);
    if (program.isEmpty()) return title;
    // One arg call fills both places, so a "%2" within the title stays as text.
    return QStringLiteral("%1 (%2)").arg(title, program);
}

WindowPlayback window_playback(const Json& settings) {
    WindowPlayback out;
    out.bind = settings::bind_windows.read(settings);
    out.wait_s = static_cast<int>(settings::window_wait_s.read_in_range(settings));
    out.screen_when_missing = settings::window_missing.read(settings) == QStringLiteral("screen");
    return out;
}
