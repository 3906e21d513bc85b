#pragma once

// A main window on a session of its own, started as the program starts it: a store on a state
// file in a temporary folder holding the given macros, jobs and settings, the fake input backend
// and virtual time. Boxes and dialogs are answered through modal::testing; the fixture forgets
// the answers when it goes.
//
//     WindowFixture f({WindowFixture::macro("A", {}), WindowFixture::macro("B", {})});
//     f.answer_boxes(QMessageBox::Yes);
//     trigger(*f.w, "btn_delete_macro");
//     QCOMPARE(f.saved()["macros"].size(), 1u);

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/app_session.h"
#include "core/format/json_reader.h"
#include "core/settings.h"
#include "core/step_params.h"
#include "core/storage.h"
#include "fake_clock.h"
#include "find_widget.h"
#include "full_disk.h"
#include "platform/fake/fake_backend.h"
#include "ui/main_window.h"
#include "ui/modal.h"
#include "ui/overlay.h"

struct WindowFixture {
    explicit WindowFixture(QList<Macro> macros = {macro("Сценарий", {})},
                           QList<ScheduleJob> jobs = {}, Json settings = settings::defaults())
        : state_path(dir.filePath(QStringLiteral("state.json"))) {
        modal::testing::reset();
        AppStorage storage(state_path, clock);
        storage.macros = std::move(macros);
        storage.jobs = std::move(jobs);
        storage.settings = std::move(settings);
        storage.save();
        start(std::move(storage));
    }
    ~WindowFixture() {
        w.reset();
        session.reset();
        modal::testing::reset();
    }
    // The program starts again: a new session loads the state file its store names, under a new
    // window.
    void restart() {
        AppStorage storage(session->storage.path, clock);
        storage.load();
        w.reset();
        session.reset();
        start(std::move(storage));
    }
    // As main() makes them: the session, started, and its window.
    void start(AppStorage storage) {
        session = std::make_unique<AppSession>(std::move(storage), backend, clock);
        session->start();
        w = std::make_unique<MainWindow>(*session);
    }

    static Macro macro(const QString& name, QList<Step> steps) {
        Macro m;
        m.name = name;
        m.steps = std::move(steps);
        return m;
    }
    // A step of the type with the given parameters (the editor's defaults when none are given).
    static Step step(StepType type, Json params = nullptr, qint64 delay_ms = 0,
                     bool enabled = true) {
        Step s;
        s.type = type;
        s.params = params.is_null() ? default_step_params(type) : params;
        s.delay_ms = delay_ms;
        s.enabled = enabled;
        return s;
    }

    // The state file as it is on disk now (also after break_saving).
    Json saved() const {
        QFile file(state_path);
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return read_json_text(file.readAll()).value_or(nullptr);
    }
    QByteArray saved_bytes() const {
        QFile file(state_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The steps of the macro at `index` as saved.
    Json saved_steps(size_t index = 0) const { return saved()["macros"][index]["steps"]; }

    // Every message box is answered with `button`.
    void answer_boxes(QMessageBox::StandardButton button) {
        modal::testing::answer_boxes([button](const modal::testing::Box&) { return button; });
    }
    QString status() const { return w->statusBar()->currentMessage(); }
    // The bubble over the desktop while the program records or plays.
    static Overlay* overlay() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("overlay")) return static_cast<Overlay*>(top);
        qFatal("no overlay");
    }
    // The icon in the notification area; null when there is none.
    QSystemTrayIcon* tray() const { return w->findChild<QSystemTrayIcon*>(); }
    // Shows the window and waits until it is on screen and active.
    bool show() {
        w->show();
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }
    // Moves the state file onto a small disk of its own and fills that up: from now on every save
    // fails for want of room, and the file saved last stays. False where no disk can be mounted.
    bool fill_disk() {
        disk = std::make_unique<FullDisk>(dir.filePath(QStringLiteral("disk")));
        if (!disk->mounted()) return false;
        session->storage.path = state_path = disk->path(QStringLiteral("state.json"));
        if (!session->storage.save()) return false;
        disk->fill();
        return true;
    }
    // Makes every save fail from now on: the state file's folder is a file.
    void break_saving() {
        const QString blocker = dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        file.open(QIODevice::WriteOnly);
        session->storage.path = blocker + QStringLiteral("/state.json");
    }

    QTemporaryDir dir;
    std::unique_ptr<FullDisk> disk;  // made by fill_disk
    QString state_path;
    FakeClock clock;
    platform::FakeBackend backend;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<MainWindow> w;
};

// Selects the rows of a table (the step table, the jobs table) in place of its selection.
inline void select_rows(QTableView* table, const QList<int>& rows) {
    table->clearSelection();
    for (int r : rows)
        table->selectionModel()->select(table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
// The macro becomes current as a click on it in the list makes it.
inline void select_macro(MainWindow& w, const Id& macro_id) {
    auto* list = widget<QListWidget>(w, "macros_list");
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toString() == macro_id.text())
            list->setCurrentRow(row);
}
// The same in the window's step table.
inline void select_rows(MainWindow& w, const QList<int>& rows) {
    select_rows(widget<QTableView>(w, "steps_table"), rows);
}

// The selected rows of a table, in order.
inline QList<int> selected_rows(const QTableView* table) {
    QList<int> rows;
    for (const QModelIndex& i : table->selectionModel()->selectedRows()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The step the table shows current: that of the first row the user selected, which the form
// shows; empty when no row is selected.
inline Id current_step(const MainWindow& w) {
    const QItemSelection selection =
        widget<QTableView>(w, "steps_table")->selectionModel()->selection();
    return selection.isEmpty() ? Id()
                               : Id(selection.first().topLeft().data(Qt::UserRole).toString());
}

// The window's timer of that name; null before its first use.
inline QTimer* timer(const MainWindow& w, const char* name) {
    return w.findChild<QTimer*>(QString::fromLatin1(name));
}
// What the timer does when its time comes, done now rather than after its interval, which stays;
// a single-shot timer is over then.
inline void fire(QTimer* timer) {
    QVERIFY(timer);
    if (timer->isSingleShot()) timer->stop();
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

// The position (x, y) captured into the current step as the user captures it: «Захватить»
// pressed, the pointer there when its 3 s are over.
inline void capture_at(WindowFixture& f, int x, int y) {
    widget<QPushButton>(*f.w, "btn_capture_pos")->click();
    const QList<QTimer*> started = f.w->findChildren<QTimer*>(QStringLiteral("capture_timer"));
    QVERIFY(!started.isEmpty());
    f.backend.set_cursor(x, y);
    fire(started.last());
}

// A context menu action (action_…) or a button (btn_…) of the window.
inline void trigger(MainWindow& w, const QString& name) {
    if (name.startsWith(u"btn_")) {
        widget<QPushButton>(w, name.toLatin1().constData())->click();
        return;
    }
    QAction* a = w.findChild<QAction*>(name);
    QVERIFY2(a, qPrintable(name));
    a->trigger();
}

// The undo and redo buttons, then Ctrl+Shift+Z, Ctrl+Z and Ctrl+Y, each bring back the state
// file as it was before or after the action, byte for byte; the tooltips name the action. The
// action is left undone.
inline void check_undo_and_redo(WindowFixture& f, const QByteArray& before, const QString& name) {
    const QByteArray after = f.saved_bytes();
    QVERIFY(after != before);
    auto* undo = widget<QPushButton>(*f.w, "btn_undo");
    auto* redo = widget<QPushButton>(*f.w, "btn_redo");
    QCOMPARE(undo->toolTip(), QStringLiteral("Отменить: ") + name);
    undo->click();
    QCOMPARE(f.saved_bytes(), before);
    QCOMPARE(redo->toolTip(), QStringLiteral("Повторить: ") + name);
    QVERIFY(!undo->isEnabled());
    redo->click();
    QCOMPARE(f.saved_bytes(), after);
    QVERIFY(f.show());  // shortcuts need the window active
    QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.saved_bytes(), before);
    QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.saved_bytes(), after);
    QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.saved_bytes(), before);
    QTest::keyClick(f.w.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.saved_bytes(), after);
    QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.saved_bytes(), before);
}

// A key pressed and released on the fake desktop, once the listeners have taken both.
inline void tap(platform::FakeBackend& backend, const platform::Key& key) {
    backend.key_down(key);
    backend.key_up(key);
    backend.wait_delivered();
}

// What the program did on the fake desktop, in order.
inline QStringList calls(const platform::FakeBackend& backend) {
    QStringList out;
    for (const std::string& c : backend.calls()) out << QString::fromStdString(c);
    return out;
}
