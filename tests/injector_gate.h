#pragma once

// Holds the playback worker inside the fake injector until the test lets it go, so that a run
// can be kept going (or kept stuck) for as long as a test needs.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/fake/fake_backend.h"

class InjectorGate {
public:
    explicit InjectorGate(platform::FakeBackend& backend) : backend_(backend) {
        backend_.set_call_hook([this](const std::string&) { pass(); });
    }
    ~InjectorGate() {
        open();
        backend_.set_call_hook(nullptr);
    }

    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // True once the worker has reached the injector `calls` times.
    bool wait_entered(int calls, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return entered_ >= calls; });
    }

private:
    void pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }

    platform::FakeBackend& backend_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    int entered_ = 0;
};
