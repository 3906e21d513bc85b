#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

// The system asking the process to end: SIGTERM, SIGINT and SIGHUP; on Windows Ctrl+C,
// Ctrl+Break and the console window closing. While one EndRequests lives, such a request no
// longer ends the process: `on_end` is called on a thread of its own, with the request's name
// (for a message), and the program ends the way it chooses. One at a time.
class EndRequests {
public:
    explicit EndRequests(std::function<void(const std::string& request)> on_end);
    // The default handling comes back. On Windows, a console closing waits up to a few seconds
    // for this, since the process is ended as soon as the request is answered.
    ~EndRequests();
    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;

private:
    std::function<void(const std::string&)> _on_end;
#ifndef _WIN32
    std::thread _reader;
#endif
};

}  // namespace platform
