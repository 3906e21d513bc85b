#include "session_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QThread>
#include <cstdlib>

#include "main_window.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <QAbstractNativeEventFilter>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif

namespace {

SessionEnd* running_session = nullptr;

void save_at_forced_exit() {
    // Only on the GUI thread, which owns the window and the store.
    if (running_session && QThread::currentThread() == running_session->window.thread())
        running_session->window._save_before_forced_end();
}

#ifdef Q_OS_WIN

// Windows asks every top-level window; the main window answers for the program. Qt answers the
// messages as well.
class EndSessionFilter : public QAbstractNativeEventFilter {
public:
    explicit EndSessionFilter(MainWindow& window) : _window(window) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != reinterpret_cast<HWND>(_window.winId())) return false;
        if (msg->message == WM_QUERYENDSESSION) _window._save_for_session_end();
        // After this message the process may be ended at any moment.
        if (msg->message == WM_ENDSESSION && msg->wParam) _window._tray_exit();
        return false;
    }

private:
    MainWindow& _window;
};

#else

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signal_pipe[2] = {-1, -1};

void on_end_signal(int) {
    // Only what a signal handler may do: the event loop does the rest.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

#endif

}  // namespace

SessionEnd::SessionEnd(MainWindow& main_window) : window(main_window) {
    running_session = this;
    static const bool registered = std::atexit(save_at_forced_exit) == 0;
    Q_UNUSED(registered);

    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { this->window._save_for_session_end(); });

#ifdef Q_OS_WIN
    _filter = std::make_unique<EndSessionFilter>(window);
    qGuiApp->installNativeEventFilter(_filter.get());
#else
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SessionEnd::_on_signal);
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndSignals) sigaction(sig, &action, nullptr);
#endif
}

SessionEnd::~SessionEnd() {
    running_session = nullptr;
#ifdef Q_OS_WIN
    qGuiApp->removeNativeEventFilter(_filter.get());
#else
    if (signal_pipe[0] < 0) return;
    for (int sig : kEndSignals) signal(sig, SIG_DFL);
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
#endif
}

#ifndef Q_OS_WIN
void SessionEnd::_on_signal() {
    char bytes[64];
    while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    window._tray_exit();
}
#endif
