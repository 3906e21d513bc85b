/*
 * Static Register objects fill one case list before main starts, and run_all walks it in that
 * order. A failed check prints at once and raises a shared count that decides both the case's
 * verdict and the exit code. It returns false without leaving the case, so later checks still run.
 */
#pragma once

// A small harness for the test programs that run under Wine, where there is no Qt: cases are
// registered with TEST_CASE, checks count failures, and main prints one summary line.

#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace check {

struct Case {
    const char* name;
    void (*run)();
};

// Built on first call, so a registrar can use the list whatever order the files' statics are
// initialized in.
inline std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

struct Totals {
    int checks = 0;
    int failed = 0;
};

inline Totals& totals() {
    static Totals t;
    return t;
}

struct Register {
    Register(const char* name, void (*run)()) { cases().push_back({name, run}); }
};

// The order of the branches matters: a std::string is also a range, but being streamable it prints
// whole. Nested values recurse, so an optional holding the pair 3 and 4 gives "(3, 4)", and a
// vector of 1 and 2 gives "[1, 2]".
template <class T>
std::string text(const T& value) {
    std::ostringstream out;
    if constexpr (requires { out << value; }) {
        out << value;
    } else if constexpr (requires {
                             value.has_value();
                             *value;
                         }) {
        out << (value ? text(*value) : std::string("(none)"));
    } else if constexpr (requires {
                             value.first;
                             value.second;
                         }) {
        out << "(" << text(value.first) << ", " << text(value.second) << ")";
    } else {
        out << "[";
        const char* sep = "";
        for (const auto& item : value) {
            out << sep << text(item);
            sep = ", ";
        }
        out << "]";
    }
    return out.str();
}

inline bool truth(bool ok, const char* expr, const char* file, int line) {
    ++totals().checks;
    if (!ok) {
        ++totals().failed;
        std::printf("  %s:%d: CHECK(%s) failed\n", file, line, expr);
    }
    return ok;
}

// Both types must suit text() even if the values never differ, since the failure branch is
// compiled regardless.
template <class A, class B>
bool equal(const A& a, const B& b, const char* ea, const char* eb, const char* file, int line) {
    ++totals().checks;
    if (a == b) return true;
    ++totals().failed;
    std::printf("  %s:%d: CHECK_EQ(%s, %s) failed:\n    %s\n    %s\n", file, line, ea, eb,
                text(a).c_str(), text(b).c_str());
    return false;
}

// Runs every case whose name contains `filter` (all when null); 0 when every check passed.
inline int run_all(const char* program, const char* filter) {
    int ran = 0;
    for (const Case& c : cases()) {
        if (filter && !std::strstr(c.name, filter)) continue;
        ++ran;
        // Comparing against the count from before the case catches failed checks and exceptions
        // alike.
        const int failed_before = totals().failed;
        std::printf("[ run ] %s\n", c.name);
        // Flushed before the case runs, so its name is already out if it crashes the process.
        std::fflush(stdout);
        try {
            c.run();
        } catch (const std::exception& e) {
            ++totals().failed;
            std::printf("  exception: %s\n", e.what());
        }
        std::printf("[%s] %s\n", totals().failed == failed_before ? " ok  " : "FAIL ", c.name);
        std::fflush(stdout);
    }
    std::printf("%s: %d cases, %d checks, %d failed\n", program, ran, totals().checks,
                totals().failed);
    return totals().failed ? 1 : 0;
}

}  // namespace check

// The function is declared first so that the registrar can take its address; the braces after the
// macro become its body.
#define TEST_CASE(name)                                          \
    static void name();                                          \
    static const check::Register name##_registered(#name, name); \
    static void name()

#define CHECK(cond) check::truth(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
#define CHECK_EQ(a, b) check::equal((a), (b), #a, #b, __FILE__, __LINE__)

#define CHECK_MAIN(program)                                           \
    int main(int argc, char** argv) {                                 \
        return check::run_all(program, argc > 1 ? argv[1] : nullptr); \
    }
