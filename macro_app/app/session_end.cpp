#include "session_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QThread>
#include <cstdlib>

#include "app_session.h"
#include "platform/end_requests.h"

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>

#include "platform/native_window.h"
#endif

namespace {

SessionEnd* running_session = nullptr;

void save_at_forced_exit() {
    // Only on the GUI thread, which owns the window and the store.
    if (!running_session || QThread::currentThread() != running_session->session.thread()) return;
    running_session->session.save_before_forced_end();
    // The rest of exit() would destroy what the listener threads and Qt's windows still use,
    // on a display that may be gone: once the state is saved, the process ends here.
    std::_Exit(1);
}

#ifdef Q_OS_WIN

// Windows asks every top-level window; the main window answers for the program. Qt answers the
// messages as well.
class EndSessionFilter : public QAbstractNativeEventFilter {
public:
    explicit EndSessionFilter(SessionEnd& end) : _end(end) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const platform::SessionMessage said =
            platform::session_message(message, _end.native_window());
        if (said == platform::SessionMessage::end_asked && !_end.leave_saving())
            _end.session.save_for_session_end();
        // After this message the process may be ended at any moment.
        if (said == platform::SessionMessage::ending && !_end.leave_saving())
            _end.session.request_quit();
        return false;
    }

private:
    SessionEnd& _end;
};

#endif

}  // namespace

SessionEnd::SessionEnd(AppSession& session_, LeaveSaving leave_saving_, NativeWindow native_window_)
    : session(session_),
      leave_saving(std::move(leave_saving_)),
      native_window(std::move(native_window_)) {
    running_session = this;
    static const bool registered = std::atexit(save_at_forced_exit) == 0;
    Q_UNUSED(registered);

    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        if (!leave_saving()) session.save_for_session_end();
    });

    // The request arrives on a thread of its own; the program ends from the event loop.
    _end_requests = std::make_unique<platform::EndRequests>([this](const std::string&) {
        QMetaObject::invokeMethod(
            &session,
            [this] {
                if (!leave_saving()) session.request_quit();
            },
            Qt::QueuedConnection);
    });
#ifdef Q_OS_WIN
    _filter = std::make_unique<EndSessionFilter>(*this);
    qGuiApp->installNativeEventFilter(_filter.get());
#endif
}

SessionEnd::~SessionEnd() {
    running_session = nullptr;
#ifdef Q_OS_WIN
    qGuiApp->removeNativeEventFilter(_filter.get());
#endif
}
