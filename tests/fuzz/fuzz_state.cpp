// Reading a state file (and any JSON document) must never crash, hang or misbehave, and what the
// store writes back must read back to the same state.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeClock clock;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto doc = read_json_text(input)) {
        const QByteArray text = write_json_text(*doc);
        const auto again = read_json_text(text);
        check(again && *again == *doc && write_json_text(*again) == text);
        if (doc->is_object()) AppStorage::macro_from_entry(*doc);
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

    const QByteArray first = saved(store, scratch("first"), clock);
    AppStorage reread(scratch("first"), clock);
    reread.load();
    check(saved(reread, scratch("second"), clock) == first);
    return 0;
}
