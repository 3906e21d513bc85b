#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A named pipe for this user and a name (Windows): each client sends one line and reads one line
// back. Only the user who made it can open it, from this machine only, and a client talks only to
// a server of its own user.

class CommandPipeServer {
public:
    using Connection = std::uint64_t;
    // Called on the pipe's own threads.
    struct Handlers {
        // A client's line, without its line break.
        std::function<void(Connection, std::string)> request;
        // The client went away before its answer.
        std::function<void(Connection)> gone;
    };

    CommandPipeServer();
    // Stops listening and drops every connection.
    ~CommandPipeServer();
    CommandPipeServer(const CommandPipeServer&) = delete;
    CommandPipeServer& operator=(const CommandPipeServer&) = delete;

    // False, with the reason in `error`, when the pipe cannot be made (another server has it).
    bool listen(const std::string& name, Handlers handlers, std::string* error);
    // Sends the answer line and closes the connection; from any thread. A connection that has
    // gone takes nothing.
    void answer(Connection connection, const std::string& line);

private:
    struct State;
    std::unique_ptr<State> _state;
};

// The answer of the server listening under `name` to `line`, once it comes (an empty text when
// the server closed without one); nullopt when no server of this user listens there.
std::optional<std::string> ask_command_pipe(const std::string& name, const std::string& line);

}  // namespace platform
