// The state store: the example state, unreadable files set aside, safe saving and the clean-up
// of what earlier saves left.

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "core/format/json_writer.h"
#include "core/format/state_file.h"
#include "core/settings.h"
#include "core/storage.h"
#include "full_disk.h"
#include "state_entries.h"
#include "state_files.h"

#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#ifndef Q_OS_WIN
// Gives the nine permission bits, or -1 when stat() fails, which equals no expected mode. stat()
// follows links, so a test that cares about a link has to rule it out separately.
int mode_of(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
#endif

// What load() must leave when the file gives it no macros to use. A failed QCOMPARE returns from
// this helper only: the test is marked as failed, but its remaining lines still run. Comparing
// params through dump() checks the order of the members as well.
void verify_example_state(const AppStorage& s) {
    QCOMPARE(s.macros.size(), 1);
    const Macro& m = s.macros[0];
    QCOMPARE(m.name, QStringLiteral("Пример: клик + Enter"));
    QCOMPARE(m.steps.size(), 3);
    QCOMPARE(m.steps[0].type, StepType::MOUSE_CLICK);
    QCOMPARE(m.steps[0].params.dump(),
             std::string(R"({"x":200,"y":200,"button":"left","double":false})"));
    QCOMPARE(m.steps[1].type, StepType::KEY_PRESS);
    QCOMPARE(m.steps[1].delay_ms, 400);
    QCOMPARE(m.steps[2].type, StepType::KEY_RELEASE);
    QCOMPARE(m.steps[2].delay_ms, 10);
    QCOMPARE(m.steps[2].params.dump(), std::string(R"({"key":"Key.enter"})"));
    QVERIFY(s.jobs.isEmpty());
}

// A recording long enough that a save writes it in several pieces (over 2 MiB).
void add_long_recording(AppStorage& s) {
    // Goes behind the macros already there, so after the example state it is macros[1].
    Macro m;
    m.name = QStringLiteral("Длинная запись");
    for (int i = 0; i < 12000; ++i) {
        Step step;
        step.type = StepType::MOUSE_MOVE;
        step.delay_ms = i % 17;
        step.params = Json{{"x", i % 1900}, {"y", i % 1000}};
        m.steps.append(step);
    }
    s.macros.append(m);
}

#ifndef Q_OS_WIN
// Saves while no file may grow beyond `limit` bytes: a disk that fills part-way (this works for
// root too).
bool save_within(AppStorage& s, rlim_t limit, QString* error) {
    // Only the soft limit is lowered, so the process may raise it again afterwards. Growing a file
    // past it sends SIGXFSZ, which by default ends the process; with the signal ignored, the write
    // fails with an error instead. Hence the order: ignore the signal before setting the limit,
    // and restore the handler only once the limit is lifted.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = s.save(error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    return ok;
}
#endif

}  // namespace

class TestStorage : public QObject, StateFolder {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so no test sees files that
    // another one left.
    void init() { QVERIFY(fresh_folder()); }

    void first_start_writes_example_state() {
        AppStorage s(state_path(), _clock);
        s.load();
        verify_example_state(s);
        const Json doc = parse(read_bytes(state_path()));
        // Compared as dumped text, so the order of the keys counts too. saved_at and the
        // created_at checked below both show the fake clock's time, which stands still during the
        // test.
        QCOMPARE(doc.dump(), Json({{"settings", settings::defaults()},
                                   {"macros", Json::array({macro_to_entry(s.macros[0])})},
                                   {"jobs", Json::array()},
                                   {"saved_at", "2025-03-01T14:05:00"}})
                                 .dump());
        QCOMPARE(s.macros[0].created_at, QStringLiteral("2025-03-01T14:05:00"));
#ifndef Q_OS_WIN
        QCOMPARE(mode_of(state_path()), 0600);
#endif
    }

    void now_iso_cuts_the_fraction() {
        // 999 ms are cut, not rounded, so the text stays at :07; one more millisecond carries into
        // the next second and gives :08.
        FakeClock clock(QDateTime(QDate(2024, 12, 31), QTime(9, 5, 7, 999)));
        QCOMPARE(now_iso(clock), QStringLiteral("2024-12-31T09:05:07"));
        clock.advance_ms(1);
        QCOMPARE(now_iso(clock), QStringLiteral("2024-12-31T09:05:08"));
    }

    // A readable file without macros gets the example but keeps its own settings. The two jobs go,
    // as the macros they could refer to are not there. load() leaves the file's bytes alone; here
    // only a save would write the new state.
    void empty_macros_give_example_and_drop_jobs() {
        const QByteArray text = R"({"settings": {"move_threshold_px": 9},
            "macros": [], "jobs": [{"id": "j1"}, {"id": "j2"}]})";
        write_bytes(state_path(), text);
        AppStorage s(state_path(), _clock);
        s.load();
        verify_example_state(s);
        QCOMPARE(settings::move_threshold_px.read(s.settings), 9);
        QCOMPARE(read_bytes(state_path()), text);
    }

    void unreadable_file_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Most rows wrap or extend this text, which would load by itself, so that the one added
        // flaw is what makes the file unreadable.
        const QByteArray valid = R"({"settings": {"autostart": true}, "macros": [{"name": "x"}]})";
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + valid;
        QTest::newRow("invalid UTF-8") << QByteArray("{\"macros\": [{\"name\": \"\xC3\x28\"}]}");
        QTest::newRow("overlong UTF-8") << QByteArray("{\"macros\": [{\"name\": \"\xC0\xAF\"}]}");
        QTest::newRow("invalid JSON") << QByteArray(R"({"macros": [{"name": "x"},]})");
        QTest::newRow("trailing text") << valid + " x";
        QTest::newRow("top level array") << QByteArray("[" + valid + "]");
        QTest::newRow("top level text") << QByteArray(R"("settings")");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("number beyond the double range")
            << QByteArray(R"({"macros": [{"steps": [{"params": {"x": 1e400}}]}]})");
    }
    void unreadable_file() {
        QFETCH(QByteArray, bytes);
        write_bytes(state_path(), bytes);
        AppStorage s(state_path(), _clock);
        // Set before load(), so that the comparison with the defaults covers old settings left in
        // place as well as settings taken from the rejected file.
        s.settings["autostart"] = true;
        s.load();
        verify_example_state(s);
        QCOMPARE(s.settings, settings::defaults());
        // Loading must not touch the unreadable file: until a save sets it aside, it is the only
        // copy of the user's data.
        QCOMPARE(read_bytes(state_path()), bytes);

        // The first save keeps the unreadable bytes beside the new file; later saves do not.
        QVERIFY(s.save());
        // The suffix is the fake clock's time, 2025-03-01 14:05:00, written without separators
        // inside the date and the time.
        const QString aside = state_path() + QStringLiteral(".unreadable-20250301-140500");
        QCOMPARE(read_bytes(aside), bytes);
        QVERIFY(parse(read_bytes(state_path())).is_object());
        QVERIFY(s.save());
        // Two files are the state and the one copy set aside; a third would mean that the second
        // save had set the valid file aside too.
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files).size(), 2);
    }

    // The holder of the lock sets an unreadable file aside at once and names the copy to the
    // user.
    void unreadable_file_set_aside_at_once() {
        // Valid JSON, but an array: the state has to be an object, so this counts as unreadable.
        write_bytes(state_path(), "[1]");
        AppStorage s(state_path(), _clock);
        s.load();
        QVERIFY(s.found_unreadable_file());
        QVERIFY(s.set_aside_unreadable_file());
        const QString aside = state_path() + QStringLiteral(".unreadable-20250301-140500");
        QCOMPARE(read_bytes(aside), QByteArray("[1]"));
        QVERIFY2(s.problem.contains(QDir::toNativeSeparators(aside)), qPrintable(s.problem));
        QVERIFY(!s.found_unreadable_file());
        // No save() was called here, so setting the file aside must also write a new state in its
        // place.
        QVERIFY(parse(read_bytes(state_path())).is_object());
    }

    void unreadable_file_aside_name_is_unique() {
        write_bytes(state_path(), "[1]");
        // Takes the name that the fake clock leads to, as if another file had been set aside
        // within the same second. The older copy must survive, so the new one gets -2 at its end.
        write_bytes(state_path() + QStringLiteral(".unreadable-20250301-140500"), "older");
        AppStorage s(state_path(), _clock);
        s.load();
        QVERIFY(s.save());
        QCOMPARE(read_bytes(state_path() + QStringLiteral(".unreadable-20250301-140500")),
                 QByteArray("older"));
        QCOMPARE(read_bytes(state_path() + QStringLiteral(".unreadable-20250301-140500-2")),
                 QByteArray("[1]"));
    }

    void unreadable_directory_in_place_of_the_file() {
        // A directory cannot be read as a file, nor can a new file be put over it, so the save has
        // to move it out of the way first.
        QVERIFY(QDir(_dir->path()).mkdir(QStringLiteral("state.json")));
        AppStorage s(state_path(), _clock);
        s.load();
        verify_example_state(s);
        QVERIFY(s.save());
        QVERIFY(QFileInfo(state_path()).isFile());
        QVERIFY(QFileInfo(state_path() + QStringLiteral(".unreadable-20250301-140500")).isDir());
    }

    void failed_save_reports_and_keeps_old_file_data() {
        // With 100 bytes even the short state fails early. The long recording takes over 2 MiB, so
        // with 1500000 bytes some of it is already written when the limit is hit, and the partial
        // file must not replace the old one.
        QTest::addColumn<bool>("long_recording");
        QTest::addColumn<int>("limit");  // bytes a file may grow to
        QTest::newRow("at once") << false << 100;
        QTest::newRow("after the first pieces of a long recording") << true << 1'500'000;
    }
    void failed_save_reports_and_keeps_old_file() {
        QFETCH(bool, long_recording);
        QFETCH(int, limit);
        const QByteArray old = fixture(QStringLiteral("storage/golden_state.json"));
        write_bytes(state_path(), old);
        AppStorage s(state_path(), _clock);
        s.load();
        s.macros[0].name = QStringLiteral("изменено");
        if (long_recording) add_long_recording(s);
#ifndef Q_OS_WIN
        QString error;
        QVERIFY(!save_within(s, rlim_t(limit), &error));
        QVERIFY(error.startsWith(QStringLiteral("Не удалось сохранить файл")));
        QCOMPARE(read_bytes(state_path()), old);
        // Hidden files are counted too, so a temporary file left by the failed save would make
        // this 2.
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
#endif
        // A folder that does not exist.
        AppStorage nowhere(_dir->filePath(QStringLiteral("state.json/sub/state.json")), _clock);
        QString error2;
        // The path runs through state.json, which is a regular file, so the folder it asks for
        // cannot be created.
        QVERIFY(!nowhere.save(&error2));
        QVERIFY(!error2.isEmpty());
        QCOMPARE(read_bytes(state_path()), old);
    }

#ifndef Q_OS_WIN
    void state_file_is_private_whatever_the_umask() {
        // With no bits masked, a new file gets exactly the mode its creator asks for, so 0600 can
        // only come from the writer itself. The old mask is put back before the modes are
        // compared.
        const mode_t old_mask = umask(0);
        write_bytes(state_path(), "[]");
        // Makes the old file readable and writable for everyone; the copy set aside has to end up
        // with 0600 all the same, not with the mode it had.
        QFile::setPermissions(state_path(), QFileDevice::Permissions(0x6666));
        AppStorage s(state_path(), _clock);
        s.load();
        QVERIFY(s.save());
        umask(old_mask);
        QCOMPARE(mode_of(state_path()), 0600);
        QCOMPARE(mode_of(state_path() + QStringLiteral(".unreadable-20250301-140500")), 0600);
    }
#endif

#ifndef Q_OS_WIN
    // A link in place of the file is replaced, never followed: nothing outside the folder is
    // written or created.
    void writing_replaces_a_link_data() {
        // Two ways of writing, AppStorage::save() and write_file_atomically() directly, each meet
        // a link to a real file and a link to nothing.
        QTest::addColumn<bool>("state_file");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("state file, link to a file") << true << false;
        QTest::newRow("state file, dangling link") << true << true;
        QTest::newRow("other file, link to a file") << false << false;
        QTest::newRow("other file, dangling link") << false << true;
    }
    void writing_replaces_a_link() {
        QFETCH(bool, state_file);
        QFETCH(bool, dangling);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target.json"));
        const QByteArray precious = fixture(QStringLiteral("storage/golden_state.json"));
        if (!dangling) write_bytes(target, precious);
        const QString link = state_path();
        QVERIFY(QFile::link(target, link));
        if (state_file) {
            AppStorage s(link, _clock);
            s.load();
            QVERIFY(s.save());
        } else {
            QString error;
            QVERIFY2(write_file_atomically(link, "new", &error), qPrintable(error));
            QCOMPARE(read_bytes(link), QByteArray("new"));
        }
        // Checked first, because isFile() and mode_of() follow links and would otherwise describe
        // the target.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(link).isFile());
        QCOMPARE(mode_of(link), 0600);
        if (dangling)
            QVERIFY(!QFileInfo::exists(target));
        else
            QCOMPARE(read_bytes(target), precious);
        // Lists hidden entries too, so a temporary file created beside the target would show: none
        // may appear for the dangling link, and only the target itself for the other.
        QCOMPARE(QDir(elsewhere.path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                     .size(),
                 dangling ? 0 : 1);
    }

    // A FIFO (or a device) as the state file is unreadable: the start does not wait for it, the
    // user is told, and the first save sets it aside.
    void state_file_that_is_not_a_regular_file() {
        // Opening a FIFO for reading normally blocks until a writer opens it, and none does here:
        // a plain open in load() would hang the test.
        QCOMPARE(mkfifo(QFile::encodeName(state_path()).constData(), 0600), 0);
        AppStorage s(state_path(), _clock);
        s.load();
        verify_example_state(s);
        QVERIFY2(s.problem.contains(state_path()), qPrintable(s.problem));
        QVERIFY(s.save());
        QVERIFY(QFileInfo(state_path()).isFile());
        const QFileInfo aside(state_path() + QStringLiteral(".unreadable-20250301-140500"));
        // It exists but is no regular file, so the FIFO itself was moved aside rather than read
        // and copied.
        QVERIFY(aside.exists() && !aside.isFile());
    }

    // A save killed half-way leaves its temporary file; the next start removes those, and only
    // those.
    void leftover_temporary_files_are_removed() {
        write_bytes(state_path(), fixture(QStringLiteral("storage/golden_state.json")));
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("x"));
        write_bytes(outside, "keep");
        // A leftover is the state file's name, a dot and exactly six characters. The kept names
        // each miss that in one way: five or seven characters, another base name, the longer
        // suffix of a copy set aside, or a link in place of a regular file.
        const QStringList leftovers = {"state.json.AbCdEf", "state.json.QWERTY"};
        const QStringList kept = {"state.json.unreadable-20250101-000000", "state.json.AbCdE",
                                  "other.json.AbCdEf", "state.json.AbCdEfG", "state.json.link00"};
        for (const QString& name : leftovers + kept)
            if (name != QStringLiteral("state.json.link00"))
                write_bytes(_dir->filePath(name), "partial");
        QVERIFY(QFile::link(outside, _dir->filePath(QStringLiteral("state.json.link00"))));
        AppStorage s(state_path(), _clock);
        s.load();
        QCOMPARE(s.macros.size(), 2);
        for (const QString& name : leftovers)
            QVERIFY2(!QFileInfo::exists(_dir->filePath(name)), qPrintable(name));
        // isFile() follows links, so for link00 this shows that the link is still there and that
        // its target exists.
        for (const QString& name : kept)
            QVERIFY2(QFileInfo(_dir->filePath(name)).isFile(), qPrintable(name));
        QCOMPARE(read_bytes(outside), QByteArray("keep"));
        QVERIFY(s.problem.isEmpty());
    }

    // A long recording goes to the file a piece at a time, and the file is the same text as one
    // written whole.
    void long_recording_saved_in_pieces() {
        AppStorage s(state_path(), _clock);
        s.load();
        add_long_recording(s);
        QVERIFY(s.save());
        // Without a sink the writer keeps the whole text for result(). The clock stands still, so
        // the saved_at written here equals the one in the file.
        TextWriter whole;
        write_state_file(whole, s, now_iso(_clock));
        const QByteArray saved = read_bytes(state_path());
        QVERIFY2(saved.size() > 2 * (1 << 20), qPrintable(QString::number(saved.size())));
        QVERIFY(saved == QByteArray::fromStdString(std::string(whole.result())));
        // Pieces no larger than asked for, though the layout reserves room for the whole text.
        constexpr size_t kPiece = 64 * 1024;
        std::string joined;
        size_t pieces = 0;
        size_t largest = 0;
        TextWriter in_pieces(
            [&](std::string_view piece) {
                joined.append(piece);
                ++pieces;
                largest = std::max(largest, piece.size());
            },
            kPiece);
        write_state_file(in_pieces, s, now_iso(_clock));
        // The last piece may be shorter than kPiece and stays in the writer until flush(); without
        // this call the joined text could lack its end.
        in_pieces.flush();
        QVERIFY(joined == whole.result());
        // Pieces of at most 65536 bytes cannot cover the text in fewer: just over 2097152 bytes
        // divided by 65536 gives 32, so at least 33 are needed.
        QVERIFY2(
            pieces > saved.size() / kPiece && largest <= kPiece,
            qPrintable(QStringLiteral("%1 pieces, the largest %2 bytes").arg(pieces).arg(largest)));
        AppStorage again(state_path(), _clock);
        again.load();
        QCOMPARE(again.macros.size(), 2);
        QCOMPARE(again.macros[1].steps.size(), 12000);
        // The last step has i = 11999: 11999 % 1900 = 599 and 11999 % 1000 = 999, so the end of
        // the recording was read back too.
        QCOMPARE(again.macros[1].steps.last().params.dump(), std::string(R"({"x":599,"y":999})"));
    }

    // A full disk is named as such, not as an unknown error (needs a tmpfs; skipped without
    // the right to mount one).
    void full_disk_is_named() {
        FullDisk disk(_dir->filePath(QStringLiteral("small")));
        if (!disk.mounted()) QSKIP("cannot mount a small tmpfs here");
        AppStorage s(disk.path(QStringLiteral("state.json")), _clock);
        // Comes before fill(), so that the first start still has room to write its state and only
        // the later save meets the full disk.
        s.load();
        disk.fill();
        QString error;
        QVERIFY(!s.save(&error));
        QVERIFY2(error.endsWith(QStringLiteral("На диске не осталось свободного места.")),
                 qPrintable(error));
        QVERIFY(s.out_of_space);
    }

    // The data folder is a file: the user is told why nothing can be saved.
    void data_folder_that_is_a_file() {
        const QString blocker = _dir->filePath(QStringLiteral("data"));
        write_bytes(blocker, "not a folder");
        // The folder of this path is the file written above, so it can be neither used nor
        // created. load() already reports that through problem, and save() through its error.
        AppStorage s(blocker + QStringLiteral("/state.json"), _clock);
        s.load();
        verify_example_state(s);
        QVERIFY2(s.problem.contains(QStringLiteral("на её месте находится файл")),
                 qPrintable(s.problem));
        QString error;
        QVERIFY(!s.save(&error));
        QVERIFY2(error.endsWith(QStringLiteral("на её месте находится файл.")), qPrintable(error));
        QCOMPARE(read_bytes(blocker), QByteArray("not a folder"));
    }
#endif

#ifdef Q_OS_LINUX
    // Identifiers that are not the program's own form take memory only while steps hold them:
    // loading a file full of them and dropping the steps gives the memory back.
    void hand_written_identifiers_go_with_their_steps() {
        QByteArray text = "{\"macros\": [{\"steps\": [";
        for (int i = 0; i < 20000; ++i)
            text += (i ? ", " : "") + QByteArray("{\"id\": \"hand-written-step-identifier-") +
                    QByteArray::number(i) + "\"}";
        text += "]}]}";
        write_bytes(state_path(), text);
        // Counts the bytes in blocks handed out and not yet freed, not what the process holds, so
        // freed memory that malloc keeps for reuse does not disturb the result.
        const auto in_use = [] { return qint64(mallinfo2().uordblks); };
        const qint64 before = in_use();
        {
            AppStorage s(state_path(), _clock);
            s.load();
            QCOMPARE(s.macros[0].steps.size(), 20000);
            // This copy outlives the steps that are cleared next, and its text must still be
            // there: an identifier's text may go only with its last holder.
            const Id first = s.macros[0].steps[0].id;
            s.macros[0].steps.clear();
            QCOMPARE(first.text(), QStringLiteral("hand-written-step-identifier-0"));
        }
        // 20 000 texts of 35 characters would hold well over 1.4 MB.
        QVERIFY2(in_use() - before < 200'000, qPrintable(QString::number(in_use() - before)));
    }
#endif
};

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestStorage)
#include "test_storage.moc"
