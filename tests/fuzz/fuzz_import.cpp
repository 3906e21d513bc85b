// Importing any file, or pasting any text as steps, must never crash, hang or misbehave;
// exporting (or copying) what was taken in and taking that in again gives the same macro (the
// same steps), and the proposed export file name is always one that every platform accepts and
// that stays in its folder.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

#include "core/format/clipboard_steps.h"
#include "core/format/exchange_file.h"
#include "core/storage.h"
#include "core/util.h"
#include "state_entries.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// A step as an import must bring it back: everything but its identifier.
Json content(const Step& step) {
    Json entry = step_to_entry(step);
    entry.erase("id");
    return entry;
}

void check_file_name(const QString& name) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    check(name.endsWith(QStringLiteral(".json")) && name.size() > 5);
    check(name.toUtf8().size() <= 255);
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        check(u >= 0x20 && u != 0x7F && !forbidden.contains(c));
        check(!(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069) && u != 0x200E &&
              u != 0x200F && u != 0x061C);
    }
}

// Steps copied and pasted again keep everything but their identifiers.
void check_same_steps(const QList<Step>& back, const QList<Step>& steps) {
    check(back.size() == steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        check(content(back[i]) == content(steps[i]));
        check(back[i].id != steps[i].id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path =
        qEnvironmentVariable("VZ_FUZZ_SCRATCH", QDir::tempPath()) +
        QStringLiteral("/vz_fuzz_import_%1.json").arg(QCoreApplication::applicationPid());
    const QString now = QStringLiteral("2025-03-01T14:05:00");
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto pasted = read_steps_text(input)) {
        const auto again = read_steps_text(write_steps_text(*pasted));
        check(again.has_value());
        check_same_steps(*again, *pasted);
    }

    const auto imported = read_import_text(input, now);
    if (!imported) return 0;
    check(!imported->macros.isEmpty());
    for (const Macro& macro : imported->macros) {
        check(!macro.name.isEmpty() && macro.created_at == now && macro.updated_at == now);
        check_file_name(export_file_name(macro.name));

        QString error;
        check(write_file_atomically(path, write_macro_text(macro), &error));
        QFile file(path);
        check(file.open(QIODevice::ReadOnly));
        const auto again = read_import_text(file.readAll(), now);
        check(again && !again->from_state_file && again->macros.size() == 1);
        const Macro& back = again->macros.first();
        check(back.name == macro.name);
        check_same_steps(back.steps, macro.steps);
    }
    return 0;
}
