/*
 * Starts a playback for the command line through `_play_leaving_window`, or returns false and
 * changes nothing while a recording or another playback is running.
 */
#include "core/player.h"
#include "core/recorder.h"
#include "core/util.h"
#include "main_window.h"

bool MainWindow::_play_for_command(const Macro& macro, double speed, int loops, int between_ms,
                                   int start_step_index) {
    if (recorder->is_recording() || player->is_running()) return false;
    _play_leaving_window({macro}, QStringLiteral("Командная строка: ") + shown_name(macro.name),
                         speed, loops, between_ms, start_step_index);
    return true;
}
