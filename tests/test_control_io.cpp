/*
 * Tests the window's export, import, undo and redo buttons and the save at exit, with file dialogs
 * and message boxes answered by callbacks. A test builds a WindowFixture, installs its answers,
 * triggers a button and then compares the recorded boxes, the macros in memory and the saved
 * state. The tests share one temporary root, which the environment must point to before the first
 * fixture is built. Files written there outlive the test that made them, while the path given to
 * the dialogs is reset before each test.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/format/exchange_file.h"
#include "core/storage.h"
#include "core/util.h"
#include "state_entries.h"
#include "window_fixture.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

using modal::testing::Box;
using modal::testing::FileRequest;

#ifndef Q_OS_WIN
// A failed stat gives -1, which no expected mode can equal, so a missing file fails the
// comparison. The mask drops the file type and special bits: a regular file with mode 0100600
// comes back as 0600.
int mode_of(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
#endif

// Replaces whatever the path held. The destructor closes and flushes the file on return, so the
// bytes are on disk before the import reads them. QVERIFY returns only from this helper: a failed
// open marks the test failed, but the caller still runs on.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A step entry without its identifier: what an import must bring back unchanged.
Json content_of(const Step& step) {
    // Comparing entries rather than Step objects checks exactly the fields that step_to_entry
    // writes.
    Json entry = step_to_entry(step);
    entry.erase("id");
    return entry;
}

}  // namespace

// Qt Test runs the private slots: initTestCase once, then init before each test and before each
// row of a test that has a _data slot. The helpers above "private slots" are not run as tests.
class TestControlIo : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    // Spelled out from the root rather than taken from exports_dir(), so the proposed path is
    // checked against an independent value.
    QString _exports;
    QString _file;  // the path every file dialog answers with

    void answer_files() {
        // The lambda reads _file when a dialog opens, not when it is installed. A test may
        // therefore change _file after this call, as import_refuses does.
        modal::testing::answer_files([this](const FileRequest&) { return _file; });
    }

private slots:
    void initTestCase() {
        QVERIFY(_root.isValid());
        // Set on every platform, not just Windows, and before any fixture exists, so that the
        // exports land under the temporary root.
        qputenv("LOCALAPPDATA", QFile::encodeName(_root.path()));
        _exports = QDir(_root.path()).filePath(QStringLiteral("Vadezaru/exports"));
    }

    // Some rows redirect _file. Without this reset, the "broken JSON" row would try to write its
    // text to the folder left by the "a folder" row.
    void init() { _file = QDir(_root.path()).filePath(QStringLiteral("exchange.json")); }

    // Export then import: a second macro with the same name and steps, first in the list, with
    // identifiers and times of its own.
    void export_then_import() {
        Json click{{"x", 10}, {"y", 20}, {"button", "left"}, {"double", false}};
        // These parameters go beyond a plain key: non-ASCII text, a nested value, and an integer
        // beside a fraction. They show that the round trip keeps parameters it has no special
        // knowledge of.
        Json extra{{"key", "Key.enter"}, {"note", "сверх списка"}, {"nested", {{"a", {1, 2.5}}}}};
        QList<Step> steps{WindowFixture::step(StepType::MOUSE_CLICK, click, 120),
                          WindowFixture::step(StepType::KEY_PRESS, extra, 0, false)};
        steps[0].comment = QStringLiteral("первый клик");
        WindowFixture f({WindowFixture::macro(QStringLiteral("Пример: клик + Enter"), steps)});
        f.answer_boxes(QMessageBox::Ok);
        // A copy, because each import goes in at index 0 and pushes the exported macro down; after
        // two imports it sits at index 2.
        const Macro original = f.session->storage.macros[0];
        answer_files();

        trigger(*f.w, "btn_export");
        QCOMPARE(modal::testing::boxes().size(), 1);
        QCOMPARE(modal::testing::boxes()[0].title, QStringLiteral("Экспорт"));
        QCOMPARE(modal::testing::boxes()[0].text, QStringLiteral("Сценарий экспортирован."));
        QFile exported(_file);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        const QByteArray bytes = exported.readAll();
        QCOMPARE(bytes, write_macro_text(original));
        QVERIFY(bytes.contains(QStringLiteral("Пример: клик + Enter").toUtf8()));

        // Moves time on so that the imports cannot share the original's timestamps. The comparison
        // with now further down needs the clock to stand still after the imports.
        f.clock.advance_ms(90'000);
        // The same file is read twice, giving 1 + 2 = 3 macros. The second round shows that
        // identifiers are made anew for each import, not taken from the file or derived from its
        // contents.
        for (int round = 0; round < 2; ++round) trigger(*f.w, "btn_import");
        QCOMPARE(f.session->storage.macros.size(), 3);
        QCOMPARE(f.saved()["macros"].size(), 3u);
        QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[0].id);
        QCOMPARE(modal::testing::boxes().last().title, QStringLiteral("Импорт"));
        QCOMPARE(modal::testing::boxes().last().text, QStringLiteral("Сценарий импортирован."));

        const QString now = now_iso(f.clock);
        for (int i : {0, 1}) {
            const Macro& imported = f.session->storage.macros[i];
            QCOMPARE(imported.name, original.name);
            QVERIFY(imported.id != original.id);
            QCOMPARE(imported.created_at, now);
            QCOMPARE(imported.updated_at, now);
            QCOMPARE(imported.steps.size(), original.steps.size());
            for (int s = 0; s < original.steps.size(); ++s) {
                QVERIFY(imported.steps[s].id != original.steps[s].id);
                QCOMPARE(content_of(imported.steps[s]), content_of(original.steps[s]));
            }
        }
        QVERIFY(f.session->storage.macros[0].id != f.session->storage.macros[1].id);
        QVERIFY(f.session->storage.macros[0].steps[0].id !=
                f.session->storage.macros[1].steps[0].id);
    }

    // Only a non-empty text names the macro; steps come from objects only, read as the state
    // file reads them.
    void import_reads_leniently_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("types");
        // The three bytes of the mark sit in an ordinary literal because a raw string would not
        // process the \x escapes; the compiler joins the two literals.
        QTest::newRow("byte-order mark")
            << QByteArray(
                   "\xEF\xBB\xBF"
                   R"({"name": "Блокнот", "steps": [{"type": "key_press"}]})")
            << "Блокнот" << QStringList{"key_press"};
        // Two fallbacks in one row: an empty name gives the default one, and an object under
        // "steps" gives no steps even though it looks like a step itself.
        QTest::newRow("empty name, steps not an array")
            << QByteArray(R"({"name": "", "steps": {"type": "key_press"}})")
            << "Импортированный сценарий" << QStringList{};
        QTest::newRow("name not a text") << QByteArray(R"({"name": 7, "steps": []})")
                                         << "Импортированный сценарий" << QStringList{};
        // Five array elements give two steps. The unknown "teleport" is kept and becomes
        // mouse_click, while 3, "step" and null are dropped without stopping the read, so
        // key_release still arrives.
        QTest::newRow("unknown type, non-objects skipped")
            << QByteArray(
                   R"({"name": "Чужой", "id": "x", "steps": [{"type": "teleport", "delay_ms": 5},)"
                   R"( 3, "step", null, {"type": "key_release", "params": {"key": "b"}}]})")
            << "Чужой" << QStringList{"mouse_click", "key_release"};
    }
    void import_reads_leniently() {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        QFETCH(QStringList, types);
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        answer_files();
        write_bytes(_file, text);

        trigger(*f.w, "btn_import");
        // The default fixture starts with one macro, so one import makes two, with the new one
        // first.
        QCOMPARE(f.session->storage.macros.size(), 2);
        const Macro& imported = f.session->storage.macros[0];
        QCOMPARE(imported.name, name);
        QStringList got;
        for (const Step& step : imported.steps) got << step_type_text(step.type);
        QCOMPARE(got, types);
        QCOMPARE(modal::testing::boxes().last().text, QStringLiteral("Сценарий импортирован."));
    }

    // A state file brings every macro it holds, after one question, as one action that undo
    // takes back; "Нет" brings nothing.
    void import_state_file_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("yes") << QMessageBox::Yes;
        QTest::newRow("no") << QMessageBox::No;
    }
    void import_state_file() {
        QFETCH(QMessageBox::StandardButton, answer);
        // This window exists to produce a real state file with three macros, which a second window
        // then imports. "Второй" has no steps, which checks that an empty macro is counted and
        // brought over too.
        WindowFixture source({WindowFixture::macro(QStringLiteral("Первый"),
                                                   {WindowFixture::step(StepType::KEY_PRESS),
                                                    WindowFixture::step(StepType::KEY_RELEASE)}),
                              WindowFixture::macro(QStringLiteral("Второй"), {}),
                              WindowFixture::macro(QStringLiteral("Третий"),
                                                   {WindowFixture::step(StepType::MOUSE_CLICK)})});
        _file = source.state_path;
        const QList<Macro> original = source.session->storage.macros;
        WindowFixture f;
        f.answer_boxes(answer);
        answer_files();
        f.clock.advance_ms(90'000);

        trigger(*f.w, "btn_import");
        QCOMPARE(modal::testing::boxes()[0].icon, QMessageBox::Question);
        // The question must state how many macros the file holds before anything is changed.
        QVERIFY2(modal::testing::boxes()[0].text.contains(u"(3)"),
                 qPrintable(modal::testing::boxes()[0].text));
        if (answer == QMessageBox::No) {
            QCOMPARE(modal::testing::boxes().size(), 1);
            QCOMPARE(f.saved()["macros"].size(), 1u);
            return;
        }
        QCOMPARE(modal::testing::boxes().size(), 2);
        QCOMPARE(modal::testing::boxes()[1].text, QStringLiteral("Импортировано сценариев: 3."));
        QCOMPARE(f.session->storage.macros.size(), 4);
        QCOMPARE(f.saved()["macros"].size(), 4u);
        QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[0].id);
        // The imported group keeps the file's order at indexes 0 to 2, and the macro that was
        // there before moves to index 3. The selection checked above is thus the first of the
        // group.
        for (int i = 0; i < 3; ++i) {
            const Macro& imported = f.session->storage.macros[i];
            QCOMPARE(imported.name, original[i].name);
            QVERIFY(imported.id != original[i].id);
            QCOMPARE(imported.created_at, now_iso(f.clock));
            QCOMPARE(imported.steps.size(), original[i].steps.size());
            for (int s = 0; s < original[i].steps.size(); ++s) {
                QVERIFY(imported.steps[s].id != original[i].steps[s].id);
                QCOMPARE(content_of(imported.steps[s]), content_of(original[i].steps[s]));
            }
        }
        // A single undo goes from 4 macros back to 1, so the three insertions must form one
        // history entry; a single redo brings back all three.
        trigger(*f.w, "btn_undo");
        QCOMPARE(f.saved()["macros"].size(), 1u);
        trigger(*f.w, "btn_redo");
        QCOMPARE(f.saved()["macros"].size(), 4u);
    }

    // A file that cannot be read or is not one JSON object changes nothing.
    void import_refuses_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("broken JSON") << "broken";
        QTest::newRow("invalid UTF-8") << "latin1";
        QTest::newRow("top level an array") << "array";
        // This text is a well-formed JSON object, unlike the rows above. It must be refused for
        // its empty macro list, not imported as a single macro with the default name.
        QTest::newRow("state file without macros") << "empty state";
    }
    void import_refuses() {
        QFETCH(QString, what);
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        answer_files();
        if (what == "folder") {
            _file = QDir(_root.path()).filePath(QStringLiteral("a-folder.json"));
            QVERIFY(QDir().mkpath(_file));
        } else if (what == "broken") {
            write_bytes(_file, R"({"name": "x", )");
        } else if (what == "latin1") {
            // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it, so the
            // text cannot be decoded even though its JSON structure is sound.
            write_bytes(_file, "{\"name\": \"caf\xe9\"}");
        } else if (what == "array") {
            write_bytes(_file, R"([{"name": "x"}])");
        } else if (what == "empty state") {
            write_bytes(_file, R"({"settings": {}, "macros": [], "jobs": []})");
        } else {
            _file = QDir(_root.path()).filePath(QStringLiteral("nowhere.json"));
        }
        // Raw bytes are compared rather than parsed JSON, so even a rewrite that only changed the
        // layout would be noticed.
        const QByteArray before = f.saved_bytes();

        trigger(*f.w, "btn_import");
        QCOMPARE(modal::testing::boxes().size(), 1);
        const Box box = modal::testing::boxes()[0];
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Не удалось прочитать JSON: ")),
                 qPrintable(box.text));
        // The prefix alone is not enough: some reason must follow it.
        QVERIFY(box.text.size() > QStringLiteral("Не удалось прочитать JSON: ").size());
        QCOMPARE(f.session->storage.macros.size(), 1);
        QCOMPARE(f.saved_bytes(), before);
    }

    // The proposed file is in the exports folder and has a name every platform accepts; the
    // macro keeps its own name.
    void export_proposes_a_safe_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("colon") << "Пример: клик + Enter"
                               << "Пример_ клик + Enter.json";
        // Replacement is one for one: nine forbidden characters give nine underscores.
        QTest::newRow("all forbidden") << "<>:\"/\\|?*"
                                       << "_________.json";
        // Only the slashes are replaced. The dots may stay, because without separators the result
        // is a single file name and cannot leave the folder.
        QTest::newRow("climbs out") << "../../etc/passwd"
                                    << ".._.._etc_passwd.json";
        QTest::newRow("control characters") << "a\tb\nc\x7f"
                                            << "a_b_c_.json";
        QTest::newRow("empty") << ""
                               << "Сценарий.json";
        QTest::newRow("device name") << "con"
                                     << "con_.json";
        // Windows reserves device names in any letter case, with or without an extension. The
        // underscore therefore goes before the first dot: "Nul.txt" becomes "Nul_.txt", since
        // "Nul.txt_" would still name the device.
        QTest::newRow("device name with an extension") << "Nul.txt"
                                                       << "Nul_.txt.json";
        // Windows also counts the superscript digits 1, 2 and 3 as port numbers, so a check for
        // ASCII digits alone would miss this name.
        QTest::newRow("superscript COM") << "COM\u00B9"
                                         << "COM\u00B9_.json";
        QTest::newRow("superscript LPT") << "lpt\u00B3"
                                         << "lpt\u00B3_.json";
        QTest::newRow("console input") << "CONIN$"
                                       << "CONIN$_.json";
        QTest::newRow("console output") << "conout$"
                                        << "conout$_.json";
        // Only a single digit after COM is reserved, so the name must pass unchanged.
        QTest::newRow("not a device") << "COM10"
                                      << "COM10.json";
        // Direction controls are removed, not replaced. Left in, this one would make "nosj.exe"
        // display as "exe.json" and hide the real ending.
        QTest::newRow("right-to-left override") << "\u202Enosj.exe"
                                                << "nosj.exe.json";
        QTest::newRow("every direction control")
            << "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl"
            << "abcdefghijkl.json";
        QTest::newRow("plain") << "Утро"
                               << "Утро.json";
    }
    void export_proposes_a_safe_name() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        WindowFixture f({WindowFixture::macro(name, {})});
        QList<FileRequest> requests;
        modal::testing::answer_files([&](const FileRequest& r) {
            requests.append(r);
            // Returning no path acts as a cancelled dialog, so the test sees the proposal without
            // writing a file.
            return QString();
        });

        trigger(*f.w, "btn_export");
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].save);
        QCOMPARE(requests[0].caption, QStringLiteral("Экспорт сценария"));
        QCOMPARE(requests[0].filter, QStringLiteral("JSON (*.json)"));
        QCOMPARE(requests[0].path, _exports + u'/' + file);
        // The folder must exist even though the dialog was cancelled.
        QVERIFY(QFileInfo(_exports).isDir());
        QCOMPARE(f.session->storage.macros[0].name, name);
        QVERIFY(modal::testing::boxes().isEmpty());  // cancelled: nothing else happens
    }

    void export_cuts_an_overlong_name() {
        // The letter takes two bytes in UTF-8, so 300 of them make 600 bytes against the usual
        // limit of 255 per file name. With ".json" taking five bytes, at most 125 letters fit; the
        // test asks for at least 100, so cutting far too much fails as well.
        WindowFixture f({WindowFixture::macro(QString(300, QChar(0x0436)), {})});
        QString proposed;
        modal::testing::answer_files([&](const FileRequest& r) {
            proposed = r.path;
            return QString();
        });
        trigger(*f.w, "btn_export");
        const QString name = QFileInfo(proposed).fileName();
        QVERIFY(name.endsWith(QStringLiteral(".json")));
        QVERIFY(name.toUtf8().size() <= 255);
        QVERIFY(name.startsWith(QString(100, QChar(0x0436))));
    }

    // A failed write says so, with the reason, and never claims success.
    void export_write_failure() {
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        // A plain file stands where the path needs a folder, so the write fails whatever rights
        // the user running the test has.
        const QString blocker = QDir(_root.path()).filePath(QStringLiteral("not-a-folder"));
        write_bytes(blocker, "x");
        _file = blocker + QStringLiteral("/macro.json");
        answer_files();

        trigger(*f.w, "btn_export");
        QCOMPARE(modal::testing::boxes().size(), 1);
        const Box box = modal::testing::boxes()[0];
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Не удалось экспортировать сценарий: ")),
                 qPrintable(box.text));
        QVERIFY(box.text.size() > QStringLiteral("Не удалось экспортировать сценарий: ").size());
    }

#ifndef Q_OS_WIN
    // Exports can hold passwords typed while recording: the folder and its files are the user's
    // alone, whatever the umask.
    void exports_are_private() {
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        _file = QDir(exports_dir()).filePath(QStringLiteral("private.json"));
        answer_files();
        // Qt writes permissions as hex digits for owner, user, group and others, so 0x7755 is 0755
        // on disk. Starting from an open folder shows that an existing one is tightened, not just
        // created with the right mode.
        QFile::setPermissions(exports_dir(), QFileDevice::Permissions(0x7755));
        // With no mask, a file created with the common default of 0666 would keep that mode and
        // fail the check. The mask belongs to the whole process and a failed QCOMPARE returns at
        // once, so it is restored before the comparisons.
        const mode_t old_mask = umask(0);
        trigger(*f.w, "btn_export");
        umask(old_mask);
        QCOMPARE(mode_of(_file), 0600);
        QCOMPARE(mode_of(exports_dir()), 0700);
    }

    // Answering «Да» to replacing a link writes the new file in its place; the link's target,
    // elsewhere, is never touched or created.
    void export_replaces_a_link_data() {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file") << false;
        QTest::newRow("dangling link") << true;
    }
    void export_replaces_a_link() {
        QFETCH(bool, dangling);
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("victim"));
        if (!dangling) write_bytes(target, "precious");
        _file = QDir(exports_dir()).filePath(dangling ? "dangling.json" : "x.json");
        // QFile::link fails when the link's name is already taken, so a leftover from another test
        // has to go first.
        QFile::remove(_file);
        QVERIFY(QFile::link(target, _file));
        answer_files();

        trigger(*f.w, "btn_export");
        QCOMPARE(modal::testing::boxes().last().text, QStringLiteral("Сценарий экспортирован."));
        QVERIFY(!QFileInfo(_file).isSymLink());
        QFile exported(_file);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(), write_macro_text(f.session->storage.macros[0]));
        // Hidden entries are listed too, so a dot-named temporary file left beside the target
        // would show up. In the dangling case, writing through the link would create "victim" and
        // the list would not be empty.
        QStringList left = QDir(elsewhere.path())
                               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(left, dangling ? QStringList() : QStringList{"victim"});
        if (!dangling) {
            QFile victim(target);
            QVERIFY(victim.open(QIODevice::ReadOnly));
            QCOMPARE(victim.readAll(), QByteArray("precious"));
        }
    }
#endif

    // A data folder that cannot be used is told once, in a box and in the status bar.
    void unusable_data_folder_is_told() {
        WindowFixture f;
        f.break_saving();
        f.restart();
        f.answer_boxes(QMessageBox::Ok);
        QVERIFY(f.status().contains(QStringLiteral("нельзя использовать")));
        // The status text is checked straight after the restart, but the box is waited for:
        // QTRY_COMPARE keeps the event loop running until it appears or the time runs out.
        QTRY_COMPARE(modal::testing::boxes().size(), 1);
        const Box box = modal::testing::boxes()[0];
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.text, f.session->storage.problem);
        QVERIFY2(box.text.contains(QStringLiteral("на её месте находится файл")),
                 qPrintable(box.text));
        // One more pass through the event loop gives a repeated box the chance to appear before
        // the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(modal::testing::boxes().size(), 1);
    }

    // The last save that fails asks: try again (after freeing space, say) or leave unsaved.
    void exit_save_failure_offers_retry() {
        WindowFixture f;
        // Kept before saving is broken, so the callback can later put the working path back.
        const QString good_path = f.session->storage.path;
        f.break_saving();
        f.session->storage.macros[0].name = QStringLiteral("несохранённое");
        int asked = 0;
        // The first save fails and the answer is Retry; the second fails too, and this time the
        // path is repaired before Retry is returned; the third succeeds. That makes two questions.
        // The button count tells the two-button question from a plain notice.
        modal::testing::answer_boxes([&](const Box& box) {
            ++asked;
            if (asked == 2) f.session->storage.path = good_path;  // the user freed space
            return box.buttons.size() == 2 ? QMessageBox::Retry : QMessageBox::Ok;
        });
        save_state_at_exit(f.session->storage);
        QCOMPARE(asked, 2);
        const Box box = modal::testing::boxes()[0];
        QCOMPARE(box.buttons, (QStringList{"Повторить", "Выйти без сохранения"}));
        QVERIFY2(box.text.startsWith(QStringLiteral("Не удалось сохранить файл")),
                 qPrintable(box.text));
        QCOMPARE(f.saved()["macros"][0]["name"], "несохранённое");

        f.break_saving();
        // Discard must end the attempts after one question. Boxes stay recorded when new answers
        // are installed, so the total is 2 + 1 = 3.
        modal::testing::answer_boxes([&](const Box&) { return QMessageBox::Discard; });
        save_state_at_exit(f.session->storage);
        QCOMPARE(modal::testing::boxes().size(), 3);
    }

    void export_without_a_macro_does_nothing() {
        // The empty list is passed explicitly because a fixture built without arguments holds one
        // macro. With nothing to export, the button must stop before the file dialog opens.
        WindowFixture f(QList<Macro>{});
        int asked = 0;
        modal::testing::answer_files([&](const FileRequest&) {
            ++asked;
            return _file;
        });
        trigger(*f.w, "btn_export");
        QCOMPARE(asked, 0);
        QVERIFY(modal::testing::boxes().isEmpty());
    }
};

// Supplies main with the application object that the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestControlIo)
#include "test_control_io.moc"
