#include "session_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QThread>
#include <cstdlib>

#include "main_window.h"
#include "platform/end_requests.h"

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>

#include "platform/native_window.h"
#endif

namespace {

SessionEnd* running_session = nullptr;

void save_at_forced_exit() {
    // Only on the GUI thread, which owns the window and the store.
    if (!running_session || QThread::currentThread() != running_session->window.thread()) return;
    running_session->window._save_before_forced_end();
    // The rest of exit() would destroy what the listener threads and Qt's windows still use,
    // on a display that may be gone: once the state is saved, the process ends here.
    std::_Exit(1);
}

#ifdef Q_OS_WIN

// Windows asks every top-level window; the main window answers for the program. Qt answers the
// messages as well.
class EndSessionFilter : public QAbstractNativeEventFilter {
public:
    explicit EndSessionFilter(MainWindow& window) : _window(window) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const platform::SessionMessage said = platform::session_message(message, _window.winId());
        if (said == platform::SessionMessage::end_asked && !leave_save_at_exit())
            _window._save_for_session_end();
        // After this message the process may be ended at any moment.
        if (said == platform::SessionMessage::ending && !leave_save_at_exit()) _window._tray_exit();
        return false;
    }

private:
    MainWindow& _window;
};

#endif

}  // namespace

SessionEnd::SessionEnd(MainWindow& main_window) : window(main_window) {
    running_session = this;
    static const bool registered = std::atexit(save_at_forced_exit) == 0;
    Q_UNUSED(registered);

    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        if (!leave_save_at_exit()) this->window._save_for_session_end();
    });

    // The request arrives on a thread of its own; the window ends from the event loop.
    _end_requests = std::make_unique<platform::EndRequests>([this](const std::string&) {
        QMetaObject::invokeMethod(
            &window,
            [this] {
                if (!leave_save_at_exit()) window._tray_exit();
            },
            Qt::QueuedConnection);
    });
#ifdef Q_OS_WIN
    _filter = std::make_unique<EndSessionFilter>(window);
    qGuiApp->installNativeEventFilter(_filter.get());
#endif
}

SessionEnd::~SessionEnd() {
    running_session = nullptr;
#ifdef Q_OS_WIN
    qGuiApp->removeNativeEventFilter(_filter.get());
#endif
}
