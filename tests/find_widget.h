#pragma once

// The window's widgets as a test finds them: by object name, as the user finds them by sight.

#include <QWidget>
#include <QtGlobal>

template <class W>
W* widget(const QWidget& window, const char* name) {
    W* found = window.findChild<W*>(QString::fromLatin1(name));
    if (!found) qFatal("no widget named %s", name);
    return found;
}

// The tabs beside the step table, in order.
inline constexpr int kStepTab = 0;
inline constexpr int kJobsTab = 1;
inline constexpr int kSettingsTab = 2;
