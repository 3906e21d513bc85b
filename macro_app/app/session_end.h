#pragma once

#include <QObject>
#include <functional>
#include <memory>

class AppSession;
class QAbstractNativeEventFilter;

namespace platform {
class EndRequests;
}

// Ends the program as «Выход» does when the system, not the user, ends it: on SIGTERM, SIGINT and
// SIGHUP, through the event loop; at the end of the desktop session, after saving. When the last
// save has failed and asks whether to try again, either of them leaves without saving. An exit
// forced from inside the event loop (Qt's, when its X connection is lost) saves what was recorded,
// and the process then ends at once. One per run, made after the window and gone before it.
class SessionEnd : public QObject {
    Q_OBJECT

public:
    // True when the last save is asking and the program is to leave without saving (the box is
    // the window's); the window's native handle, which Windows asks about the session's end.
    using LeaveSaving = std::function<bool()>;
    using NativeWindow = std::function<quintptr()>;

    SessionEnd(AppSession& session, LeaveSaving leave_saving, NativeWindow native_window);
    ~SessionEnd() override;

    AppSession& session;
    const LeaveSaving leave_saving;
    const NativeWindow native_window;

private:
    std::unique_ptr<platform::EndRequests> _end_requests;
#ifdef Q_OS_WIN
    std::unique_ptr<QAbstractNativeEventFilter> _filter;
#endif
};
