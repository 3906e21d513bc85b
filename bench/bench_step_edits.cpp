// Each edit of many steps on a 100 000-step recording: the edit, carrying it out and saving the
// state file, then taking it back and saving again, each against the editor's 300 ms.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>

#include "core/format/clipboard_steps.h"
#include "core/step_edits.h"
#include "core/storage.h"
#include "recording.h"

namespace {

// Times a single call, with no repeats or median. The steady clock keeps a change of the system
// time from skewing the figure.
double elapsed_ms(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Mouse moves with a click every 50 steps.
Macro moves_and_clicks(int steps) {
    return recording(steps, [](int i) {
        // Steps 49, 99, 149 and so on are clicks, so 100 000 steps hold 2000 of them. y changes
        // only on every third step, x on each one.
        return recorded_step(i, i % 50 == 49 ? StepType::MOUSE_CLICK : StepType::MOUSE_MOVE,
                             {{"x", 100 + i % 1700}, {"y", 900 - (i / 3) % 800}});
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    constexpr int kSteps = 100000;
    AppStorage storage(dir.filePath(QStringLiteral("state.json")));
    storage.macros = {moves_and_clicks(kSteps)};
    // A reference into the storage's own macro, so that every edit made through it is what save()
    // writes. It is not used once a second macro is inserted further down, as that may move the
    // list's elements.
    QList<Step>& steps = storage.macros.front().steps;
    QList<qsizetype> all;
    for (qsizetype i = 0; i < kSteps; ++i) all.append(i);
    // Rows 50 000 to 74 999.
    const QList<qsizetype> block = all.mid(kSteps / 2, kSteps / 4);
    const QByteArray clipboard = write_steps_text(steps_at(steps, block));

    struct Command {
        const char* name;
        // Called inside the timed part, so working out the edit counts too. Each command finds the
        // steps as the undo of the one before left them.
        std::function<StepsEdit()> make;
    };
    const QList<Command> commands = {
        {"disable all", [&] { return set_enabled(steps, all, false); }},
        {"set delay, all", [&] { return set_delay(steps, all, 5); }},
        {"multiply delays, all", [&] { return multiply_delays(steps, all, 0.5); }},
        {"move a quarter down", [&] { return move_rows(steps, block, +1); }},
        {"duplicate a quarter", [&] { return duplicate_rows(steps, block); }},
        {"paste a quarter", [&] { return insert_copies(steps, 10, *read_steps_text(clipboard)); }},
        {"simplify moves", [&] { return simplify_moves(steps, {}, 3, 20); }},
        {"type 50 000 characters",
         [&] { return insert_copies(steps, 10, text_to_steps(QString(50000, u'ж'), 30)); }},
        {"delete all", [&] { return delete_rows(steps, all); }},
    };
    bool ok = true;
    std::printf("%d steps; edit and save, then undo and save (ms)\n", kSteps);
    for (const Command& c : commands) {
        // Outlives the first timed call because the second needs it: swapping the same edit in
        // again takes it back.
        StepsEdit edit;
        const double done = elapsed_ms([&] {
            edit = c.make();
            swap_steps(steps, edit);
            // save() stands before `&& ok`; the other way round, one failure would skip all later
            // saves and their times would mean nothing.
            ok = storage.save() && ok;
        });
        const double undone = elapsed_ms([&] {
            swap_steps(steps, edit);
            ok = storage.save() && ok;
        });
        std::printf("  %-22s %8.1f %8.1f\n", c.name, done, undone);
    }
    std::printf("  copy a quarter to text %6.1f\n", elapsed_ms([&] {
                    ok = !write_steps_text(steps_at(steps, block)).isEmpty() && ok;
                }));
    std::printf(
        "  duplicate the macro    %8.1f", elapsed_ms([&] {
            // The copy goes in beside the original, so this save writes two macros, 200 000 steps
            // in all.
            storage.macros.insert(
                1, duplicate_macro(storage.macros.front(), QStringLiteral("2026-01-01T00:00:00")));
            ok = storage.save() && ok;
        }));
    std::printf(" %8.1f\n", elapsed_ms([&] {
                    storage.macros.removeAt(1);
                    ok = storage.save() && ok;
                }));
    std::printf("    of which the copy    %8.1f\n", elapsed_ms([&] {
                    // The copy alone, neither inserted nor saved; its size is checked against the
                    // original's.
                    ok = duplicate_macro(storage.macros.front(), {}).steps.size() == kSteps && ok;
                }));
    // Only failed saves or a wrong result set the exit code; slow times do not.
    return ok ? 0 : 1;
}
