#include "core/player.h"
#include "core/recorder.h"
#include "core/settings.h"
#include "main_window.h"
#include "overlay.h"

bool MainWindow::_play_for_command(const Macro& macro, double speed, int loops, int between_ms,
                                   int start_step_index) {
    if (recorder->is_recording() || player->is_running()) return false;
    _restore_window_after_play = false;
    overlay->set_text(QStringLiteral("Командная строка: %1. %2 — стоп. %3 — пауза.")
                          .arg(macro.name, _shown_hotkey(settings::hotkey_stop),
                               _shown_hotkey(settings::hotkey_pause)));
    overlay->show_top_right();
    player->start({macro}, speed, loops, between_ms, start_step_index);
    _update_controls();
    return true;
}
