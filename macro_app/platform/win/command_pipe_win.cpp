/*
 * Exchanges one-line requests and answers between processes of the same user over a named pipe. On
 * the server an acceptor thread gives each connected client a thread of its own, which reads a
 * line, hands it to the request handler under a new id and waits for answer(), for the stop event
 * or for the client to leave. The mutex-guarded `waiting` map ties the id to that thread's slot.
 * The destructor sets the stop event, then joins the threads; the client side, ask_command_pipe(),
 * is plain blocking calls.
 */
#include <windows.h>
// windows.h first
#include <sddl.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/command_pipe.h"

namespace platform {

namespace {

constexpr DWORD kBuffer = 4096;
// A request longer than this is no command of ours.
constexpr std::size_t kMaxLine = 1 << 20;

// Owns one kernel handle and closes it at the end. CreateFileW and CreateNamedPipeW report failure
// as INVALID_HANDLE_VALUE, CreateEventW and OpenProcess as null; both are stored as null here, so
// one test serves for all.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr)
        : _handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (_handle) CloseHandle(_handle);
    }
    Handle(Handle&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
    // After the swap the old handle belongs to the temporary, which closes it.
    Handle& operator=(Handle&& other) noexcept {
        std::swap(_handle, other._handle);
        return *this;
    }
    HANDLE get() const { return _handle; }
    explicit operator bool() const { return _handle != nullptr; }

private:
    HANDLE _handle;
};

// Manual reset matters for the stop event: set once, it stays set, so it wakes all the threads
// that wait on it and ends later waits at once.
Handle manual_event() {
    return Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// The SID of the user a process runs as, in its text form; empty when it cannot be read.
std::wstring user_of(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    const Handle token(raw);
    DWORD size = 0;
    // This call is meant to fail: it only tells how large a buffer the second one needs.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    std::wstring sid(text);
    // ConvertSidToStringSidW allocates the text, and LocalFree is the matching release.
    LocalFree(text);
    return sid;
}

// Worked out on first use and kept; a failure is kept too, as an empty string, which listen()
// refuses.
const std::wstring& this_user() {
    static const std::wstring sid = user_of(GetCurrentProcess());
    return sid;
}

// Pipe names are global: the user's SID in the name keeps users apart.
std::wstring pipe_path(const std::string& name) {
    // Server and client both build the path here, so they meet only when given the same name.
    // Characters are widened one by one, which suits ASCII names.
    return L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end()) + L'-' + this_user();
}

// Waits for an overlapped operation that `started` (the result of its call); false when it
// failed, or when `stop` came first (the operation is then cancelled).
bool finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop, DWORD* bytes) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    const HANDLE events[] = {overlapped.hEvent, stop};
    // When both events are set the lower index wins, so an operation that has completed counts
    // even if a stop came with it.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        // Cancelling only asks. The system may use the OVERLAPPED and the data buffer until the
        // operation has really ended, and both can be on the caller's stack, so wait here before
        // returning.
        GetOverlappedResult(pipe, &overlapped, bytes, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, &overlapped, bytes, FALSE);
}

// Every operation begins with a zeroed structure and an unsignalled event. An event must serve one
// pending operation at a time, or a wait could not tell which of them ended.
OVERLAPPED overlapped_on(const Handle& event) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    ResetEvent(event.get());
    return overlapped;
}

// One write may take only part of the text, so `at` moves on by what was written; empty text
// succeeds without a call.
bool write_all(HANDLE pipe, const std::string& text, const Handle& event, HANDLE stop) {
    for (std::size_t at = 0; at < text.size();) {
        OVERLAPPED overlapped = overlapped_on(event);
        DWORD written = 0;
        const BOOL started =
            WriteFile(pipe, text.data() + at, DWORD(text.size() - at), nullptr, &overlapped);
        if (!finish(pipe, overlapped, started, stop, &written)) return false;
        at += written;
    }
    return true;
}

// The client asks this before it sends its line. A server process that cannot be found or opened
// counts as somebody else's.
bool server_is_this_user(HANDLE pipe) {
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid)) return false;
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process && user_of(process.get()) == this_user();
}

}  // namespace

// What the acceptor, the connection threads and answer() share. The threads hold a plain pointer
// to it, so it must outlive them: the server's destructor joins them before the state goes.
struct CommandPipeServer::State {
    // One client's place for its answer. The text is written before the event is set, so the
    // connection thread can read it without the lock once it has woken.
    struct Waiting {
        Handle answered = manual_event();
        std::string answer;
    };

    std::wstring path;
    Handlers handlers;
    Handle stop = manual_event();
    // Full access for this user, none for anybody else.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // listen() fills in the descriptor before the first instance is made; FALSE keeps the pipe
    // handles from being inherited by child processes.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

    std::mutex mutex;
    std::map<Connection, std::shared_ptr<Waiting>> waiting;
    Connection last = 0;
    std::thread acceptor;
    std::vector<std::thread> connections;

    // The descriptor comes from a conversion call that allocates with LocalAlloc; it is still null
    // if that call failed, which LocalFree accepts.
    ~State() { LocalFree(descriptor); }

    // For the first instance the flag makes creation fail if the pipe name already exists, so a
    // second server under the same name gets an error from listen(). Later instances must go
    // without it.
    Handle make_instance(bool first) {
        return Handle(CreateNamedPipeW(
            path.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, kBuffer, kBuffer, 0, &security));
    }
    bool _stopping() const { return WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0; }

    // Holds one unconnected instance ready at a time: when a client takes it, it moves to a new
    // thread and a fresh one replaces it.
    void accept(Handle pipe) {
        const Handle connected = manual_event();
        while (!_stopping()) {
            if (!pipe) {
                // Out of resources for a moment: try again later.
                WaitForSingleObject(stop.get(), 1000);
                pipe = make_instance(false);
                continue;
            }
            OVERLAPPED overlapped = overlapped_on(connected);
            DWORD unused = 0;
            // A client may connect between the creation of the instance and this call. That shows
            // as ERROR_PIPE_CONNECTED, which is a success with nothing left to wait for.
            const BOOL started = ConnectNamedPipe(pipe.get(), &overlapped);
            const bool ok = (!started && GetLastError() == ERROR_PIPE_CONNECTED) ||
                            finish(pipe.get(), overlapped, started, stop.get(), &unused);
            if (ok && !_stopping()) {
                const std::lock_guard lock(mutex);
                connections.emplace_back(&State::_serve, this, std::move(pipe));
            }
            pipe = make_instance(false);
        }
    }

    // Serves one client from request to answer. If the pipe fails or a stop comes before a whole
    // line has arrived, no handler is called.
    void _serve(Handle pipe) {
        const Handle io = manual_event();
        std::string line;
        char buffer[kBuffer];
        std::size_t end = 0;
        while ((end = line.find('\n')) == std::string::npos) {
            OVERLAPPED overlapped = overlapped_on(io);
            DWORD got = 0;
            const BOOL started = ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, &overlapped);
            // The size is checked before the new bytes are added, so a line may pass the limit by
            // up to one buffer before it is given up.
            if (!finish(pipe.get(), overlapped, started, stop.get(), &got) ||
                line.size() > kMaxLine)
                return;
            line.append(buffer, got);
        }
        // Anything after the first newline is dropped: "ab\ncd" gives the request "ab".
        line.resize(end);
        const auto slot = std::make_shared<Waiting>();
        Connection id = 0;
        {
            // The slot is entered before the handler runs, so an answer given from inside the
            // handler finds it. The lock must be released first, since answer() takes the same
            // mutex.
            const std::lock_guard lock(mutex);
            id = ++last;
            waiting[id] = slot;
        }
        handlers.request(id, line);

        // Until the answer, a read that ends only when the client goes away.
        enum class End { answered, stopped, gone } end_of_wait = End::gone;
        for (;;) {
            OVERLAPPED overlapped = overlapped_on(io);
            if (!ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, &overlapped) &&
                GetLastError() != ERROR_IO_PENDING)
                break;
            // The order sets the priority: an answer that is ready goes before a stop, and both go
            // before the client's read.
            const HANDLE events[] = {slot->answered.get(), stop.get(), io.get()};
            const DWORD which = WaitForMultipleObjects(3, events, FALSE, INFINITE);
            DWORD got = 0;
            if (which != WAIT_OBJECT_0 + 2) {
                CancelIoEx(pipe.get(), &overlapped);
                // The read must be over before `buffer` goes out of scope and before `io` is used
                // again for writing the answer.
                GetOverlappedResult(pipe.get(), &overlapped, &got, TRUE);
                end_of_wait = which == WAIT_OBJECT_0 ? End::answered : End::stopped;
                break;
            }
            // A read that succeeds means the client sent more; it is ignored and the next read
            // begins.
            if (!GetOverlappedResult(pipe.get(), &overlapped, &got, FALSE)) break;
        }
        {
            // From here on an answer for this id is ignored, so the slot no longer changes while
            // it is being written out.
            const std::lock_guard lock(mutex);
            waiting.erase(id);
        }
        if (end_of_wait == End::gone) handlers.gone(id);
        if (end_of_wait != End::answered || !write_all(pipe.get(), slot->answer, io, stop.get()))
            return;
        // Disconnecting discards what the client has not read yet, so first wait until it has
        // taken everything.
        FlushFileBuffers(pipe.get());
        DisconnectNamedPipe(pipe.get());
    }
};

CommandPipeServer::CommandPipeServer() = default;

CommandPipeServer::~CommandPipeServer() {
    if (!_state) return;
    SetEvent(_state->stop.get());
    _state->acceptor.join();
    // No connection starts after the acceptor has ended.
    for (std::thread& connection : _state->connections) connection.join();
}

// Builds everything in a local state and stores it only at the end, so a failed call leaves the
// server unopened and listen() can be called again.
bool CommandPipeServer::listen(const std::string& name, Handlers handlers, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error) *error = why + " (ошибка Windows " + std::to_string(GetLastError()) + ")";
        return false;
    };
    if (_state) return fail("канал уже открыт");
    if (this_user().empty()) return fail("пользователь не определён");
    auto state = std::make_unique<State>();
    // For the user S-1-5-21-7 this gives D:P(A;;GA;;;S-1-5-21-7): one entry allowing full access,
    // with P keeping inherited entries out.
    const std::wstring sddl = L"D:P(A;;GA;;;" + this_user() + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &state->descriptor, nullptr))
        return fail("права доступа к каналу не заданы");
    state->security.lpSecurityDescriptor = state->descriptor;
    state->path = pipe_path(name);
    state->handlers = std::move(handlers);
    Handle first = state->make_instance(true);
    if (!first) return fail("канал не создан");
    // The thread gets the address of the State itself, which stays the same when the unique_ptr is
    // moved below.
    state->acceptor = std::thread(&State::accept, state.get(), std::move(first));
    _state = std::move(state);
    return true;
}

// An id whose client has left or has been answered is ignored. The newline added here is where the
// client stops reading, so a line with a newline inside would arrive cut short.
void CommandPipeServer::answer(Connection connection, const std::string& line) {
    if (!_state) return;
    const std::lock_guard lock(_state->mutex);
    const auto found = _state->waiting.find(connection);
    if (found == _state->waiting.end()) return;
    found->second->answer = line + '\n';
    SetEvent(found->second->answered.get());
}

// No value means that no server of this user was reached. An empty string means that the exchange
// broke off after connecting, and an empty answer looks the same to the caller.
std::optional<std::string> ask_command_pipe(const std::string& name, const std::string& line) {
    const std::wstring path = pipe_path(name);
    Handle pipe;
    // Busy: every instance has a client; the server makes the next one at once.
    for (int attempt = 0; attempt < 20 && !pipe; ++attempt) {
        pipe = Handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                  nullptr));
        // A successful wait reserves nothing: another client may take the free instance first,
        // hence the loop. Errors other than a busy pipe, such as a missing one, end it at once.
        if (!pipe && (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(path.c_str(), 1000)))
            return std::nullopt;
    }
    if (!pipe || !server_is_this_user(pipe.get())) return std::nullopt;
    const std::string request = line + '\n';
    DWORD done = 0;
    if (!WriteFile(pipe.get(), request.data(), DWORD(request.size()), &done, nullptr))
        return std::string();
    std::string answer;
    char buffer[kBuffer];
    // An answer can come in several pieces; a failed or empty read means that no more will follow.
    while (answer.find('\n') == std::string::npos &&
           ReadFile(pipe.get(), buffer, sizeof buffer, &done, nullptr) && done > 0)
        answer.append(buffer, done);
    const std::size_t end = answer.find('\n');
    if (end == std::string::npos) return std::string();
    answer.resize(end);
    return answer;
}

}  // namespace platform
