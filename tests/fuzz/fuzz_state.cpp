// Reading a state file (and any JSON document) must never crash, hang or misbehave, and what the
// store writes back must read back to the same state.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

#include "core/format/entries.h"
#include "core/format/json_reader.h"
#include "core/storage.h"
#include "fake_clock.h"

namespace {

QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void check(bool condition) {
    if (!condition) std::abort();
}

QString scratch(const char* name) {
    static const QString dir = qEnvironmentVariable("VZ_FUZZ_SCRATCH", QDir::tempPath());
    return dir + QStringLiteral("/vz_fuzz_%1_%2").arg(QCoreApplication::applicationPid()).arg(name);
}

// Saves a copy of the store's contents to `path` and returns the bytes written.
QByteArray saved(const AppStorage& from, const QString& path, FakeClock& clock) {
    AppStorage out(path, clock);
    out.settings = from.settings;
    out.macros = from.macros;
    out.jobs = from.jobs;
    check(out.save());
    return read_bytes(path);
}

// The same settings, jobs and macros, the identifiers that loading gives aside.
bool same_model(const AppStorage& a, const AppStorage& b) {
    if (a.settings != b.settings || a.jobs.size() != b.jobs.size() ||
        a.macros.size() != b.macros.size())
        return false;
    for (qsizetype i = 0; i < a.jobs.size(); ++i)
        if (a.jobs[i].name != b.jobs[i].name || a.jobs[i].macro_ids != b.jobs[i].macro_ids)
            return false;
    for (qsizetype i = 0; i < a.macros.size(); ++i) {
        const Macro& m = a.macros[i];
        const Macro& n = b.macros[i];
        if (m.name != n.name || m.created_at != n.created_at || m.steps.size() != n.steps.size())
            return false;
        for (qsizetype j = 0; j < m.steps.size(); ++j) {
            const Step& s = m.steps[j];
            const Step& t = n.steps[j];
            if (s.type != t.type || s.delay_ms != t.delay_ms || s.enabled != t.enabled ||
                s.comment != t.comment || s.params != t.params)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeClock clock;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto doc = read_json_text(input)) {
        const QByteArray text = write_json_text(*doc);
        const auto again = read_json_text(text);
        check(again && *again == *doc && write_json_text(*again) == text);
        if (doc->is_object()) macro_from_entry(*doc);
    }

    const QString path = scratch("in");
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(f.write(input) == input.size());
    }
    AppStorage store(path, clock);
    store.load();
    check(!store.macros.isEmpty());
    // Read a few bytes at a time, the file gives the same.
    {
        QFile file(path);
        check(file.open(QIODevice::ReadOnly));
        AppStorage pieces(path, clock);
        const bool read = read_state_file(file, now_iso(clock), pieces, 7);
        check(read == !store.found_unreadable_file());
        if (read && !pieces.macros.isEmpty()) check(same_model(store, pieces));
    }

    const QByteArray first = saved(store, scratch("first"), clock);
    AppStorage reread(scratch("first"), clock);
    reread.load();
    check(saved(reread, scratch("second"), clock) == first);
    return 0;
}
