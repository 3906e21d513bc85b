/*
 * Turns termination signals into ordinary callbacks. The handler only writes the signal number
 * into a pipe; a reader thread takes it out and calls on_end there, so the callback may lock and
 * allocate. The pipe and the saved handlers belong to the process, so one EndRequests may exist at
 * a time.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/end_requests.h"

namespace platform {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previous[std::size(kEndSignals)];
int end_pipe[2] = {-1, -1};
// What the reader is given to end on; signal numbers are never 0.
constexpr unsigned char kQuit = 0;

void on_end_signal(int sig) {
    // Only what a signal handler may do: the reader thread does the rest.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(end_pipe[1], &byte, 1);
    errno = saved;
}

std::string signal_name(int sig) {
    switch (sig) {
        case SIGTERM:
            return "сигнал SIGTERM";
        case SIGINT:
            return "сигнал SIGINT";
        default:
            return "сигнал SIGHUP";
    }
}

}  // namespace

EndRequests::EndRequests(std::function<void(const std::string&)> on_end)
    : _on_end(std::move(on_end)) {
    // Without a pipe no handler is installed and the signals keep their former effect.
    if (::pipe2(end_pipe, O_CLOEXEC) != 0) return;
    ::fcntl(end_pipe[1], F_SETFL, O_NONBLOCK);
    // The pipe and its reader exist before the handlers are installed, so a signal always finds a
    // descriptor to write to.
    _reader = std::thread([this] {
        unsigned char byte = kQuit;
        for (;;) {
            const ssize_t got = ::read(end_pipe[0], &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1 || byte == kQuit) return;
            _on_end(signal_name(byte));
        }
    });
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &action, &previous[i]);
}

EndRequests::~EndRequests() {
    if (!_reader.joinable()) return;
    // The former handlers return first, so that no later signal writes to a closed pipe. The join
    // then waits for a callback in progress, so on_end must not destroy this object.
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &previous[i], nullptr);
    const unsigned char quit = kQuit;
    [[maybe_unused]] const ssize_t written = ::write(end_pipe[1], &quit, 1);
    _reader.join();
    ::close(end_pipe[0]);
    ::close(end_pipe[1]);
    end_pipe[0] = end_pipe[1] = -1;
}

}  // namespace platform
