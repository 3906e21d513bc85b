// How long the GUI thread is busy when the user works on one long macro: selecting it, adding,
// moving and deleting a step, one edit in the step form, and the commands on many rows with the
// undo of each. Each figure includes the save of the
// whole store and the repaint that follows. Then the program's start and end with one long
// macro, as main() makes them: the load of the state file and the window's first show, and the
// save at exit with the window and the store taken down.

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QItemSelection>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_session.h"
#include "core/storage.h"
#include "find_widget.h"
#include "platform/fake/fake_backend.h"
#include "recording.h"
#include "ui/main_window.h"
#include "ui/modal.h"
#include "ui/simplify_moves_dialog.h"
#include "ui/step_table_pane.h"
#include "ui/text_steps_dialog.h"

namespace {

// Times of one series in milliseconds. `print` holds the worst run, not the median, against the
// goal, so a single slow run is enough to miss it.
struct Figure {
    double median = 0;
    double worst = 0;
};

// Runs `prepare` untimed, then times `run` with the events it leaves (repaints) processed.
Figure measure(int runs, const std::function<void(int)>& prepare,
               const std::function<void(int)>& run) {
    // `runs` must be at least 1, since an empty list has no median and no last element. An odd
    // count gives a true middle: with 7 runs the sorted index is 7 / 2 = 3, with three times on
    // either side.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        // Repaints caused by the preparation are drained here, before the clock starts; otherwise
        // they would be charged to `run`.
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        run(i);
        QApplication::processEvents();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// Mostly moves, with clicks and keys in between.
Macro mixed(int steps) {
    // In ten steps there are eight moves, a key at remainder 4 and a click at remainder 9, so
    // moves come in unbroken groups of four. Positions follow from the index alone, which makes
    // the macro the same on each call: step 10 is a move to (110, 890), step 19 a click at (19,
    // 19).
    return recording(steps, [](int i) {
        if (i % 10 == 9)
            return recorded_step(
                i, StepType::MOUSE_CLICK,
                {{"x", i % 1700}, {"y", i % 800}, {"button", "left"}, {"double", false}});
        if (i % 10 == 4) return recorded_step(i, StepType::KEY_PRESS, {{"key", "a"}});
        return recorded_step(i, StepType::MOUSE_MOVE,
                             {{"x", 100 + i % 1700}, {"y", 900 - i % 800}});
    });
}

void print(const char* what, const Figure& f, double goal) {
    std::printf("  %-30s median %7.1f ms, worst %7.1f ms (goal: under %.0f ms)%s\n", what, f.median,
                f.worst, goal, f.worst < goal ? "" : "  MISSED");
}

// Fills a store in a temporary directory, opens the real window over it and drives the widgets by
// object name. The single operations come first and leave their changes in the macro, while the
// commands further down are paired with undo. Locals die in reverse order: the window before the
// session it refers to, the session before its backend, the directory last.
void bench(int steps, double goal) {
    constexpr int kRuns = 7;
    QTemporaryDir dir;
    platform::FakeBackend backend;
    AppSession session(AppStorage(dir.filePath(QStringLiteral("state.json"))), backend,
                       system_clock());
    AppStorage& storage = session.storage;
    Macro small;
    small.name = QStringLiteral("Короткий");
    // The long macro must stay at index 1: the selection by row and the pane's callback below both
    // rely on that place.
    storage.macros = {small, mixed(steps)};
    storage.save();
    session.start();
    MainWindow w(session);
    w.show();
    QApplication::processEvents();

    std::printf("one macro of %d steps:\n", steps);
    const Figure save = measure(
        kRuns, [](int) {}, [&](int) { storage.save(); });
    print("save of the store alone", save, goal);

    // Going back to row 0 first is what makes each timed call a real change; setting the row that
    // is already current would select nothing new.
    const Figure select = measure(
        kRuns, [&](int) { widget<QListWidget>(w, "macros_list")->setCurrentRow(0); },
        [&](int) { widget<QListWidget>(w, "macros_list")->setCurrentRow(1); });
    print("select the macro", select, goal);

    // Fixed from the initial length, for example 5000 of 10,000, and not adjusted as steps are
    // added and deleted below.
    const int middle = steps / 2;
    // The action is taken by its position in the menu, so a change in the order of the menu's
    // entries has to be followed here.
    QAction* add_click = widget<QMenu>(w, "add_step_menu")->actions().at(3);  // «Мышь: клик»
    const Figure add = measure(
        kRuns, [](int) {}, [&](int) { add_click->trigger(); });
    print("add a step", add, goal);

    // Run `i` takes row `middle + i`, so for 10,000 steps the seven runs start from rows 5000 to
    // 5006. The selection is made untimed, and only the button's work is measured.
    const Figure move = measure(
        kRuns, [&](int i) { widget<QTableView>(w, "steps_table")->selectRow(middle + i); },
        [&](int) { widget<QPushButton>(w, "btn_up")->click(); });
    print("move a step up", move, goal);

    const Figure remove = measure(
        kRuns, [&](int i) { widget<QTableView>(w, "steps_table")->selectRow(middle + i); },
        [&](int) { widget<QPushButton>(w, "btn_del_step")->click(); });
    print("delete a step", remove, goal);

    // The value differs from run to run, 100 to 106, because a spin box reports no change when it
    // is set to the value it already has.
    const Figure edit = measure(
        kRuns, [&](int) { widget<QTableView>(w, "steps_table")->selectRow(middle); },
        [&](int i) { widget<QSpinBox>(w, "spin_delay")->setValue(100 + i); });
    print("edit the delay in the form", edit, goal);

    // The step table's pane on its own, over the same steps, at the size it has in the window.
    StepTablePane pane([&storage]() -> const QList<Step>* { return &storage.macros[1].steps; });
    pane.resize(widget<QTableView>(w, "steps_table")->parentWidget()->size());
    pane.show();
    const Figure rebuild = measure(
        kRuns, [](int) {}, [&](int) { pane.show_steps(); });
    // A hidden widget is not painted, so the pane adds no repaint to the figures that follow.
    pane.hide();
    print("rebuild of the table alone", rebuild, goal);

    // The commands on many rows, each followed by its undo; both save the store.
    auto* table = widget<QTableView>(w, "steps_table");
    // `count` must be at least 1, as the last row is inclusive: first 5000 and count 2500 give
    // rows 5000 to 7499. The range is selected in one call, not row by row, and the `Rows` flag
    // widens it from column 0 to whole rows.
    const auto select_rows = [&](int first, int count) {
        const QModelIndex top = table->model()->index(first, 0);
        const QModelIndex bottom = table->model()->index(first + count - 1, 0);
        table->selectionModel()->select(
            QItemSelection(top, bottom),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    modal::testing::answer_boxes([](const modal::testing::Box&) { return QMessageBox::Yes; });
    // Shared between the command list and the dialog callback: a command's `select` sets it, and
    // the callback reads it when `run` opens the dialog, so `select` has to come first.
    int typed = 0;  // characters in the text dialog
    // Fills in the dialog by its type and accepts it in the user's place. The filling happens
    // inside the timed part, since the dialog opens within `run`.
    modal::testing::answer_dialogs([&typed](QDialog& d) {
        if (auto* text = dynamic_cast<TextStepsDialog*>(&d))
            text->text->setPlainText(QString(typed, u'ж'));
        if (auto* simplify = dynamic_cast<SimplifyMovesDialog*>(&d)) {
            simplify->max_px->setValue(3);
            simplify->min_ms->setValue(20);
        }
        return int(QDialog::Accepted);
    });
    // `select` prepares the rows and stays outside the timing, `run` is the command itself. Both
    // may capture the locals by reference because the list does not outlive `bench`.
    struct Command {
        const char* name;
        std::function<void()> select;
        std::function<void()> run;
    };
    const int quarter = steps / 4;
    const QList<Command> commands = {
        {"disable all rows", [&] { table->selectAll(); },
         [&] { w.findChild<QAction*>("action_disable_steps")->trigger(); }},
        {"duplicate a quarter", [&] { select_rows(middle, quarter); },
         [&] { w.findChild<QAction*>("action_duplicate_steps")->trigger(); }},
        {"move a quarter up", [&] { select_rows(middle, quarter); },
         [&] { widget<QPushButton>(w, "btn_up")->click(); }},
        {"type 100 characters",
         [&] {
             typed = 100;
             select_rows(middle, 1);
         },
         [&] { w.findChild<QAction*>("action_text_steps")->trigger(); }},
        {"type 5000 characters",
         [&] {
             typed = 5000;
             select_rows(middle, 1);
         },
         [&] { w.findChild<QAction*>("action_text_steps")->trigger(); }},
        {"simplify moves, whole macro", [&] { select_rows(middle, 1); },
         [&] { w.findChild<QAction*>("action_simplify_moves")->trigger(); }},
        {"duplicate the macro", [] {},
         [&] { widget<QPushButton>(w, "btn_duplicate_macro")->click(); }},
        {"delete all rows", [&] { table->selectAll(); },
         [&] { widget<QPushButton>(w, "btn_del_step")->click(); }},
        {"delete the macro", [] {}, [&] { widget<QPushButton>(w, "btn_delete_macro")->click(); }},
    };
    auto* undo = widget<QPushButton>(w, "btn_undo");
    for (const Command& c : commands) {
        // Each run starts from the macro as it was: the previous one is taken back untimed.
        const Figure done = measure(
            kRuns,
            [&](int i) {
                // Run 0 has nothing to take back. The last run is not undone here, so one change
                // is left standing for the next measurement.
                if (i > 0) undo->click();
                c.select();
            },
            [&](int) { c.run(); });
        const Figure undone = measure(
            kRuns,
            [&](int i) {
                // The first timed undo takes back the change left by the series above; later runs
                // make a new one untimed. Over both series there are 13 commands and 13 undos, so
                // the next command finds the macro as this one did.
                if (i == 0) return;
                c.select();
                c.run();
            },
            [&](int) { undo->click(); });
        print(c.name, done, goal);
        print((std::string("  undo of ") + c.name).c_str(), undone, goal);
    }
    // The dialog callback refers to the local `typed`, so it must not stay installed after this
    // function returns.
    modal::testing::reset();
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// `exit_goal` 0: none.
void start_and_exit(int steps, double show_goal, double exit_goal) {
    constexpr int kRuns = 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    qint64 file_size = 0;
    {
        // The block frees the writing store and its macro before timing begins, so the runs do not
        // share memory with a second copy of the steps.
        AppStorage written(path);
        Macro small;
        small.name = QStringLiteral("Короткий");
        written.macros = {mixed(steps), small};
        written.save();
        file_size = QFileInfo(path).size();
    }
    platform::FakeBackend backend;
    std::vector<double> load_ms;
    std::vector<double> show_ms;
    std::vector<double> exit_ms;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        AppStorage loaded(path);
        loaded.load();
        // Taken from the same start as the show time below, so the load is a part of that figure
        // and the two must not be added up.
        load_ms.push_back(ms_since(start));
        auto session = std::make_unique<AppSession>(std::move(loaded), backend, system_clock());
        session->start();
        auto w = std::make_unique<MainWindow>(*session);
        w->show();
        QApplication::processEvents();
        show_ms.push_back(ms_since(start));
        const auto closing = std::chrono::steady_clock::now();
        save_state_at_exit(session->storage);
        // The window was built on a reference to the session, so it has to go first. Both are held
        // by pointer so that their destruction falls inside the timed span.
        w.reset();
        session.reset();
        exit_ms.push_back(ms_since(closing));
    }
    // Takes the vector by value, so sorting leaves the caller's list alone. It needs at least one
    // element; with three runs it returns index 1.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("start and exit with one macro of %d steps (%.1f MB):\n", steps, file_size / 1e6);
    std::printf("  load of the state file: median %.0f ms\n", median(load_ms));
    std::printf(
        "  start to the window shown (load included): median %.0f ms (goal: at most %.0f)%s\n",
        median(show_ms), show_goal, median(show_ms) <= show_goal ? "" : "  MISSED");
    std::printf("  exit (save, window and store freed): median %.0f ms", median(exit_ms));
    if (exit_goal > 0)
        std::printf(" (goal: at most %.0f)%s", exit_goal,
                    median(exit_ms) <= exit_goal ? "" : "  MISSED");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("step table: QTableView over StepTableModel\n");
    // The application object above must exist before any widget is made. A missed goal shows only
    // in the printed text; the exit code stays 0.
    bench(10'000, 50);
    bench(100'000, 300);
    start_and_exit(1'000'000, 1000, 0);
    start_and_exit(100'000, 1000, 500);
    std::fflush(stdout);
    return 0;
}
