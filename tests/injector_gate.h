#pragma once

// Holds the playback worker inside the fake injector until the test lets it go, so that a run
// can be kept going (or kept stuck) for as long as a test needs.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/fake/fake_backend.h"

class InjectorGate {
public:
    explicit InjectorGate(platform::FakeBackend& backend) : _backend(backend) {
        _backend.set_call_hook([this](const std::string&) { _pass(); });
    }
    ~InjectorGate() {
        open();
        _backend.set_call_hook(nullptr);
    }

    void close() {
        std::lock_guard lock(_mutex);
        _open = false;
    }
    void open() {
        {
            std::lock_guard lock(_mutex);
            _open = true;
        }
        _cv.notify_all();
    }
    // Opens the gate from a thread of its own once `ready` holds (a run asked to stop, say), or
    // after `limit`, so that a failing test still ends. The caller joins the thread.
    std::thread open_when(std::function<bool()> ready,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return std::thread([this, ready = std::move(ready), limit] {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!ready() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            open();
        });
    }
    // True once the worker has reached the injector `calls` times.
    bool wait_entered(int calls, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(_mutex);
        return _cv.wait_for(lock, limit, [&] { return _entered >= calls; });
    }

private:
    void _pass() {
        std::unique_lock lock(_mutex);
        ++_entered;
        _cv.notify_all();
        _cv.wait(lock, [this] { return _open; });
    }

    platform::FakeBackend& _backend;
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _open = true;
    int _entered = 0;
};
