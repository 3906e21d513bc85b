#pragma once

#include <atomic>
#include <thread>
#include <vector>

// Keeps every core busy for as long as it lives, as a build beside the program would.
class BusyThreads {
public:
    explicit BusyThreads(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            _threads.emplace_back([this] {
                unsigned long long n = 0;
                while (!_stop.load(std::memory_order_relaxed)) n = n * 6364136223846793005ULL + 1;
                _sink += n;
            });
    }
    ~BusyThreads() {
        _stop = true;
        for (std::thread& t : _threads) t.join();
    }

private:
    std::atomic<bool> _stop{false};
    std::atomic<unsigned long long> _sink{0};
    std::vector<std::thread> _threads;
};
