/*
 * Warns in a Wayland session that only X11 programs can be recorded and controlled. The status bar
 * says so on each call, while the message box appears until the user turns it off.
 */
#include <QStatusBar>
#include <QTimer>

#include "app/app_session.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/util.h"
#include "main_window.h"
#include "modal.h"

void MainWindow::_tell_about_wayland() {
    if (!wayland_session()) return;
    statusBar()->showMessage(
        QStringLiteral("Сеанс Wayland: запись, воспроизведение и горячие клавиши работают только "
                       "в программах X11. Войдите в сеанс X11."));
    if (!settings::show_wayland_notice.read(session.storage.settings)) return;
    // After the constructor, so that the box stands over the window.
    QTimer::singleShot(0, this, [this] {
        bool never_again = false;
        modal::information_with_check(
            this, QStringLiteral("Сеанс Wayland"),
            QStringLiteral("Вы работаете в сеансе Wayland. В нём Vadezaru видит и воспроизводит "
                           "действия мыши и клавиатуры только в программах, которые работают "
                           "через X11 (XWayland), и глобальные горячие клавиши срабатывают только "
                           "в их окнах.\n\n"
                           "Чтобы программа работала во всех окнах, выйдите из системы и на экране "
                           "входа выберите сеанс X11 (например, «GNOME на Xorg» или «Plasma "
                           "(X11)»)."),
            QStringLiteral("Больше не показывать"), &never_again);
        // Closing the box without the tick leaves the setting alone, so the box comes back next
        // time. A tick is saved at once.
        if (!never_again) return;
        settings::show_wayland_notice.write(session.storage.settings, false);
        _save_state();
    });
}
