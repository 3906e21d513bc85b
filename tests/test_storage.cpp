// The state store: the file's text style, the reading rules, unreadable files and safe saving.

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "core/format/clipboard_steps.h"
#include "core/format/entries.h"
#include "core/format/exchange_file.h"
#include "core/format/json_reader.h"
#include "core/settings.h"
#include "core/storage.h"
#include "fake_clock.h"
#include "full_disk.h"
#include "state_entries.h"

#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#ifdef Q_OS_WIN
const char* const NL = "\r\n";
#else
const char* const NL = "\n";

int mode_of(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
#endif

QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray fixture(const QString& name) {
    QByteArray bytes = read_bytes(QStringLiteral(VZ_FIXTURES_DIR "/") + name);
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

Json parse(const QByteArray& text) {
    const auto j = read_json_text(text);
    return j ? *j : Json("unparsable");
}

Macro macro_of(const QList<Step>& steps) {
    Macro m;
    m.steps = steps;
    return m;
}

bool is_new_id(const Id& id) {
    // A random (version 4) UUID without dashes.
    static const QRegularExpression hex(
        QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"));
    return hex.match(id.text()).hasMatch();
}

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

// The model of golden_state.json, built in code.
void fill_golden_model(AppStorage& s) {
    s.settings["minimize_to_tray"] = false;
    s.settings["window_geometry"] = parse(R"({"w": 1024.5, "tags": [], "opts": {}})");
    auto step = [](const char* id, StepType type, qint64 delay, bool enabled,
                   const QString& comment, const char* params) {
        Step st;
        st.id = Id(QString::fromLatin1(id));
        st.type = type;
        st.delay_ms = delay;
        st.enabled = enabled;
        st.comment = comment;
        st.params = parse(params);
        return st;
    };
    Macro m;
    m.id = Id(QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
    m.name = QStringLiteral("Вход: «касса» №2");
    m.created_at = QStringLiteral("2025-02-28T08:00:00");
    m.updated_at = QStringLiteral("2025-03-01T09:15:30");
    m.steps = {
        step("00112233445566778899aabbccddeeff", StepType::MOUSE_MOVE, 16, true, {},
             R"({"x": -120, "y": 1080})"),
        step("step-from-elsewhere", StepType::KEY_PRESS, 0, false,
             QString::fromUtf8("кавычка \" обратная \\ LF\nCR\rTAB\tBS\bFF\fSOH\x01US\x1f слэш / "
                               "DEL \x7f ёж €😀"),
             R"({"key": "Key.enter"})"),
        step("ffeeddccbbaa99887766554433221100", StepType::MOUSE_CLICK, -5, true, {}, "{}"),
        step("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", StepType::MOUSE_SCROLL, 3600000, true, {},
             R"({"x": 5, "y": 6, "dx": 0, "dy": -3, "speed": 0.1, "big": 1e16, "small": 2.5e-07,
                 "nested": {"deep": [1, 12.5, null, true, "т"]}})"),
    };
    Macro empty;
    empty.id = Id(QStringLiteral("abcdefabcdefabcdefabcdefabcdef01"));
    empty.name = QStringLiteral("Пустой");
    empty.created_at = empty.updated_at = QStringLiteral("2025-03-01T00:00:00");
    s.macros = {m, empty};

    ScheduleJob daily;
    daily.id = Id(QStringLiteral("11111111111111111111111111111111"));
    daily.name = QStringLiteral("Утро");
    daily.kind = JobKind::DAILY;
    daily.daily_time_hhmm = QStringLiteral("09:30");
    daily.next_run_iso = QStringLiteral("2025-03-02T09:30:00");
    daily.macro_ids = {m.id};
    ScheduleJob interval;
    interval.id = Id(QStringLiteral("22222222222222222222222222222222"));
    interval.name = QStringLiteral("Каждые 15 минут");
    interval.enabled = false;
    interval.kind = JobKind::INTERVAL;
    interval.interval_minutes = 15;
    interval.macro_ids = {m.id, Id(QStringLiteral("gone"))};
    ScheduleJob once;
    once.id = Id(QStringLiteral("33333333333333333333333333333333"));
    once.name = QStringLiteral("Разово");
    once.run_at_iso = QStringLiteral("2025-03-05T10:00:00");
    s.jobs = {daily, interval, once};
}

// The state file at `path` read `piece` bytes at a time, as it would be saved, or "unreadable".
QByteArray read_in_pieces(const QString& path, size_t piece) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "unopened";
    AppStorage s(path);
    if (!read_state_file(file, QStringLiteral("2025-01-01T00:00:00"), s, piece))
        return "unreadable";
    TextWriter w;
    write_state_file(w, s, QStringLiteral("now"));
    return QByteArray::fromStdString(std::string(w.result()));
}

// The deepest nesting that steps pasted from the clipboard may have.
int deepest_pasted_params() {
    for (int depth = 1100; depth > 0; --depth) {
        const QByteArray step =
            R"({"params": {"deep": )" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}}";
        if (read_steps_text("[" + step + "]")) return depth;
    }
    return 0;
}

// A state file whose only macro holds the given step entry (and whose jobs hold the job entry).
QByteArray state_with(const QByteArray& step_entry, const QByteArray& job_entry = "{}") {
    return R"({"macros": [{"id": "m", "steps": [)" + step_entry + R"(]}], "jobs": [)" + job_entry +
           "]}";
}

}  // namespace

class TestStorage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    QString state_path() const { return _dir->filePath(QStringLiteral("state.json")); }

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }

    void golden_save_from_model() {
        AppStorage s(state_path(), _clock);
        fill_golden_model(s);
        QString error;
        QVERIFY2(s.save(&error), qPrintable(error));
        QCOMPARE(read_bytes(state_path()), fixture(QStringLiteral("storage/golden_state.json")));
    }

    void golden_file_round_trips() {
        const QByteArray golden = fixture(QStringLiteral("storage/golden_state.json"));
        write_bytes(state_path(), golden);
        AppStorage s(state_path(), _clock);
        s.load();
        QCOMPARE(s.macros.size(), 2);
        QVERIFY(s.macros[0].steps[1].comment.endsWith(QStringLiteral("ёж €😀")));
        QCOMPARE(s.jobs.size(), 3);
        QVERIFY(!s.jobs[0].run_at_iso);
        QVERIFY(s.jobs[0].daily_time_hhmm);
        QVERIFY(s.save());
        QCOMPARE(read_bytes(state_path()), golden);
    }

    // Steps that carry their window: the binding is kept member for member, in its order.
    void window_keys_round_trip() {
        const QByteArray bytes = fixture(QStringLiteral("storage/window_state.json"));
        write_bytes(state_path(), bytes);
        AppStorage s(state_path(), _clock);
        s.load();
        QCOMPARE(s.macros.size(), 1);
        QVERIFY(s.macros[0].steps[0].params.contains("window"));
        QVERIFY(s.save());
        QCOMPARE(read_bytes(state_path()), bytes);
    }

    void crlf_input_reads_as_lf() {
        QByteArray lf = fixture(QStringLiteral("storage/golden_state.json"));
        lf.replace("\r\n", "\n");
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        AppStorage a(_dir->filePath(QStringLiteral("lf.json")), _clock);
        AppStorage b(_dir->filePath(QStringLiteral("crlf.json")), _clock);
        write_bytes(a.path, lf);
        write_bytes(b.path, crlf);
        a.load();
        b.load();
        QVERIFY(a.save());
        QVERIFY(b.save());
        QCOMPARE(read_bytes(a.path), read_bytes(b.path));
    }

    void first_start_writes_example_state() {
        AppStorage s(state_path(), _clock);
        s.load();
        verify_example_state(s);
        const Json doc = parse(read_bytes(state_path()));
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
        FakeClock clock(QDateTime(QDate(2024, 12, 31), QTime(9, 5, 7, 999)));
        QCOMPARE(now_iso(clock), QStringLiteral("2024-12-31T09:05:07"));
        clock.advance_ms(1);
        QCOMPARE(now_iso(clock), QStringLiteral("2024-12-31T09:05:08"));
    }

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
        s.settings["autostart"] = true;
        s.load();
        verify_example_state(s);
        QCOMPARE(s.settings, settings::defaults());
        QCOMPARE(read_bytes(state_path()), bytes);

        // The first save keeps the unreadable bytes beside the new file; later saves do not.
        QVERIFY(s.save());
        const QString aside = state_path() + QStringLiteral(".unreadable-20250301-140500");
        QCOMPARE(read_bytes(aside), bytes);
        QVERIFY(parse(read_bytes(state_path())).is_object());
        QVERIFY(s.save());
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files).size(), 2);
    }

    // The holder of the lock sets an unreadable file aside at once and names the copy to the
    // user.
    void unreadable_file_set_aside_at_once() {
        write_bytes(state_path(), "[1]");
        AppStorage s(state_path(), _clock);
        s.load();
        QVERIFY(s.found_unreadable_file());
        QVERIFY(s.set_aside_unreadable_file());
        const QString aside = state_path() + QStringLiteral(".unreadable-20250301-140500");
        QCOMPARE(read_bytes(aside), QByteArray("[1]"));
        QVERIFY2(s.problem.contains(QDir::toNativeSeparators(aside)), qPrintable(s.problem));
        QVERIFY(!s.found_unreadable_file());
        QVERIFY(parse(read_bytes(state_path())).is_object());
    }

    // A whole number beyond 64 bits: one the program only keeps goes back as the file wrote it,
    // one it must read makes that field fall back; the rest of the file is read as always.
    void large_whole_numbers_data() {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<qint64>("delay_ms");
        QTest::addColumn<QByteArrayList>("kept");
        QTest::newRow("kept in params")
            << QByteArray(R"({"type": "key_press", "delay_ms": 5, "params": {"key": "a", )"
                          R"("big": 123456789012345678901234567890, )"
                          R"("list": [-98765432109876543210, 1.5]}})")
            << qint64(5)
            << QByteArrayList{"\"big\": 123456789012345678901234567890", "-98765432109876543210,"};
        QTest::newRow("delay") << QByteArray(
                                      R"({"type": "key_press", "delay_ms": 18446744073709551616})")
                               << qint64(0) << QByteArrayList{};
        QTest::newRow("coordinate")
            << QByteArray(R"({"type": "mouse_move", "delay_ms": 7, )"
                          R"("params": {"x": 99999999999999999999999, "y": 2}})")
            << qint64(7) << QByteArrayList{"\"x\": 99999999999999999999999"};
    }
    void large_whole_numbers() {
        QFETCH(QByteArray, step);
        QFETCH(qint64, delay_ms);
        QFETCH(QByteArrayList, kept);
        const QByteArray steps = "[" + step + R"(, {"type": "key_release", "delay_ms": 3}])";
        write_bytes(state_path(), R"({"macros": [{"name": "Большие", "steps": )" + steps + "}]}");
        AppStorage s(state_path(), _clock);
        s.load();
        QVERIFY(!s.found_unreadable_file());
        QCOMPARE(s.macros.size(), 1);
        QCOMPARE(s.macros[0].name, QStringLiteral("Большие"));
        QCOMPARE(s.macros[0].steps.size(), 2);
        QCOMPARE(s.macros[0].steps[0].delay_ms, delay_ms);
        QCOMPARE(s.macros[0].steps[1].delay_ms, qint64(3));
        if (const auto x = s.macros[0].steps[0].params.find("x");
            x != s.macros[0].steps[0].params.end())
            QCOMPARE(json_whole_number(*x), std::nullopt);
        // Kept through a save, and through an import and a paste.
        const auto imported =
            read_import_text(R"({"name": "Импорт", "steps": )" + steps + "}", QStringLiteral("t"));
        const auto pasted = read_steps_text(steps);
        QVERIFY(imported && pasted);
        QCOMPARE(imported->macros[0].steps[0].delay_ms, delay_ms);
        s.macros.append(imported->macros[0]);
        s.macros.append(macro_of(*pasted));
        QVERIFY(s.save());
        const QByteArray saved = read_bytes(state_path());
        for (const QByteArray& text : kept) QCOMPARE(saved.count(text), 3);
    }

    // A state file is read a piece at a time; wherever the pieces end, it reads the same. Every
    // macro and step has an identifier, so that the saves can be compared.
    void every_piece_size_reads_the_same_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("golden") << fixture(QStringLiteral("storage/golden_state.json"));
        // Steps whose texts and parameters hold what ends a step, lists with other values, a
        // member given twice, escapes in names.
        QTest::newRow("shapes") << read_bytes(
            QStringLiteral(VZ_FIXTURES_DIR "/storage/pieces.json"));
    }
    void every_piece_size_reads_the_same() {
        QFETCH(QByteArray, bytes);
        write_bytes(state_path(), bytes);
        const QByteArray whole = read_in_pieces(state_path(), kStateFilePiece);
        QVERIFY(whole.startsWith("{"));
        for (size_t piece = 1; piece <= size_t(bytes.size()) + 1; ++piece)
            QCOMPARE(read_in_pieces(state_path(), piece), whole);
    }

    // A fault anywhere in a long file makes it unreadable, whichever piece it falls in.
    void fault_in_the_middle_of_a_long_file_data() {
        QTest::addColumn<QByteArray>("fault");  // in place of the middle step
        QTest::newRow("unclosed text") << QByteArray("{\"comment\": \"abc}");
        QTest::newRow("missing colon") << QByteArray(R"({"delay_ms" 5})");
        QTest::newRow("two commas") << QByteArray("{},,{}");
        QTest::newRow("comma before the end") << QByteArray(R"({}, ]}, {"steps": [{})");
        QTest::newRow("closing brace too many") << QByteArray("{}}");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"comment\": \"\xC3\x28\"}");
        QTest::newRow("control character") << QByteArray("{\"comment\": \"a\x01b\"}");
        QTest::newRow("bare word") << QByteArray(R"({"enabled": yes})");
        QTest::newRow("number beyond the double range")
            << QByteArray(R"({"params": {"x": 1e400}})");
        const int too_deep = deepest_pasted_params() + 1;
        QTest::newRow("nested one level too deep") << R"({"params": {"deep": )" +
                                                          QByteArray(too_deep, '[') +
                                                          QByteArray(too_deep, ']') + "}}";
    }
    void fault_in_the_middle_of_a_long_file() {
        QFETCH(QByteArray, fault);
        QByteArrayList steps;
        for (int i = 0; i < 2000; ++i)
            steps.append(i == 1000 ? fault : R"({"type": "mouse_move", "params": {"x": 1}})");
        const QByteArray text = R"({"macros": [{"steps": [)" + steps.join(",\n") + "]}]}";
        write_bytes(state_path(), text);
        for (const size_t piece : {size_t(1), size_t(300), size_t(4096), kStateFilePiece})
            QCOMPARE(read_in_pieces(state_path(), piece), "unreadable");
        // Without the fault the same file reads.
        steps[1000] = "{}";
        write_bytes(state_path(), R"({"macros": [{"steps": [)" + steps.join(",\n") + "]}]}");
        QVERIFY(read_in_pieces(state_path(), 300).startsWith("{"));
    }

    // Whatever nesting an import or a paste takes in, the state file that then holds it reads
    // back.
    void deepest_text_taken_in_reads_back_data() {
        QTest::addColumn<bool>("pasted");
        QTest::newRow("exchange file") << false;
        QTest::newRow("steps from the clipboard") << true;
    }
    void deepest_text_taken_in_reads_back() {
        QFETCH(bool, pasted);
        std::optional<QList<Step>> steps;
        for (int depth = 1100; !steps && depth > 0; --depth) {
            const QByteArray step = R"({"type": "key_press", "params": {"deep": )" +
                                    QByteArray(depth, '[') + QByteArray(depth, ']') + "}}";
            if (pasted) {
                steps = read_steps_text("[" + step + "]");
            } else if (const auto imported =
                           read_import_text(R"({"steps": [)" + step + "]}", QStringLiteral("t"))) {
                steps = imported->macros[0].steps;
            }
        }
        QVERIFY(steps);
        AppStorage s(state_path(), _clock);
        s.macros = {macro_of(*steps)};
        QVERIFY(s.save());
        AppStorage again(state_path(), _clock);
        again.load();
        QVERIFY(!again.found_unreadable_file());
        QCOMPARE(again.macros.size(), 1);
        QCOMPARE(again.macros[0].steps[0].params, steps->first().params);
    }

    void unreadable_file_aside_name_is_unique() {
        write_bytes(state_path(), "[1]");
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
        QVERIFY(QDir(_dir->path()).mkdir(QStringLiteral("state.json")));
        AppStorage s(state_path(), _clock);
        s.load();
        verify_example_state(s);
        QVERIFY(s.save());
        QVERIFY(QFileInfo(state_path()).isFile());
        QVERIFY(QFileInfo(state_path() + QStringLiteral(".unreadable-20250301-140500")).isDir());
    }

    void failed_save_reports_and_keeps_old_file() {
        const QByteArray old = fixture(QStringLiteral("storage/golden_state.json"));
        write_bytes(state_path(), old);
        AppStorage s(state_path(), _clock);
        s.load();
        s.macros[0].name = QStringLiteral("изменено");
#ifndef Q_OS_WIN
        // A full disk: no file may grow beyond 100 bytes (this works for root too).
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = 100;
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        QString error;
        const bool ok = s.save(&error);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        QVERIFY(!ok);
        QVERIFY(error.startsWith(QStringLiteral("Не удалось сохранить файл")));
        QCOMPARE(read_bytes(state_path()), old);
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
#endif
        // A folder that does not exist.
        AppStorage nowhere(_dir->filePath(QStringLiteral("state.json/sub/state.json")), _clock);
        QString error2;
        QVERIFY(!nowhere.save(&error2));
        QVERIFY(!error2.isEmpty());
        QCOMPARE(read_bytes(state_path()), old);
    }

#ifndef Q_OS_WIN
    void state_file_is_private_whatever_the_umask() {
        const mode_t old_mask = umask(0);
        write_bytes(state_path(), "[]");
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
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(link).isFile());
        QCOMPARE(mode_of(link), 0600);
        if (dangling)
            QVERIFY(!QFileInfo::exists(target));
        else
            QCOMPARE(read_bytes(target), precious);
        QCOMPARE(QDir(elsewhere.path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                     .size(),
                 dangling ? 0 : 1);
    }

    // A FIFO (or a device) as the state file is unreadable: the start does not wait for it, the
    // user is told, and the first save sets it aside.
    void state_file_that_is_not_a_regular_file() {
        QCOMPARE(mkfifo(QFile::encodeName(state_path()).constData(), 0600), 0);
        AppStorage s(state_path(), _clock);
        s.load();
        verify_example_state(s);
        QVERIFY2(s.problem.contains(state_path()), qPrintable(s.problem));
        QVERIFY(s.save());
        QVERIFY(QFileInfo(state_path()).isFile());
        const QFileInfo aside(state_path() + QStringLiteral(".unreadable-20250301-140500"));
        QVERIFY(aside.exists() && !aside.isFile());
    }

    // A save killed half-way leaves its temporary file; the next start removes those, and only
    // those.
    void leftover_temporary_files_are_removed() {
        write_bytes(state_path(), fixture(QStringLiteral("storage/golden_state.json")));
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("x"));
        write_bytes(outside, "keep");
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
        for (const QString& name : kept)
            QVERIFY2(QFileInfo(_dir->filePath(name)).isFile(), qPrintable(name));
        QCOMPARE(read_bytes(outside), QByteArray("keep"));
        QVERIFY(s.problem.isEmpty());
    }

    // A full disk is named as such, not as an unknown error (needs a tmpfs; skipped without
    // the right to mount one).
    void full_disk_is_named() {
        FullDisk disk(_dir->filePath(QStringLiteral("small")));
        if (!disk.mounted()) QSKIP("cannot mount a small tmpfs here");
        AppStorage s(disk.path(QStringLiteral("state.json")), _clock);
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
        const auto in_use = [] { return qint64(mallinfo2().uordblks); };
        const qint64 before = in_use();
        {
            AppStorage s(state_path(), _clock);
            s.load();
            QCOMPARE(s.macros[0].steps.size(), 20000);
            const Id first = s.macros[0].steps[0].id;
            s.macros[0].steps.clear();
            QCOMPARE(first.text(), QStringLiteral("hand-written-step-identifier-0"));
        }
        // 20 000 texts of 35 characters would hold well over 1.4 MB.
        QVERIFY2(in_use() - before < 200'000, qPrintable(QString::number(in_use() - before)));
    }
#endif

    void typed_reads_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<qint64>("whole");  // -999 stands for no whole-number reading
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QByteArray("null") << false << -999LL << QString();
        QTest::newRow("true") << QByteArray("true") << true << 1LL << QString();
        QTest::newRow("false") << QByteArray("false") << false << 0LL << QString();
        QTest::newRow("zero") << QByteArray("0") << false << 0LL << QString();
        QTest::newRow("zero float") << QByteArray("0.0") << false << 0LL << QString();
        QTest::newRow("fraction") << QByteArray("12.9") << true << 12LL << QString();
        QTest::newRow("negative fraction") << QByteArray("-12.9") << true << -12LL << QString();
        QTest::newRow("huge float") << QByteArray("1e300") << true << -999LL << QString();
        QTest::newRow("largest unsigned")
            << QByteArray("18446744073709551615") << true << -999LL << QString();
        QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << true
                                          << std::numeric_limits<qint64>::min() << QString();
        QTest::newRow("empty text") << QByteArray(R"("")") << false << -999LL << QString();
        QTest::newRow("text number")
            << QByteArray(R"(" +250 ")") << true << 250LL << QStringLiteral(" +250 ");
        QTest::newRow("text negative")
            << QByteArray(R"("-7")") << true << -7LL << QStringLiteral("-7");
        QTest::newRow("text fraction")
            << QByteArray(R"("12.5")") << true << -999LL << QStringLiteral("12.5");
        QTest::newRow("text sign only")
            << QByteArray(R"("-")") << true << -999LL << QStringLiteral("-");
        QTest::newRow("text too big") << QByteArray(R"("9223372036854775808")") << true << -999LL
                                      << QStringLiteral("9223372036854775808");
        QTest::newRow("text false")
            << QByteArray(R"("false")") << true << -999LL << QStringLiteral("false");
        QTest::newRow("empty array") << QByteArray("[]") << false << -999LL << QString();
        QTest::newRow("array") << QByteArray("[0]") << true << -999LL << QString();
        QTest::newRow("empty object") << QByteArray("{}") << false << -999LL << QString();
        QTest::newRow("object") << QByteArray(R"({"a": 0})") << true << -999LL << QString();
    }
    void typed_reads() {
        QFETCH(QByteArray, value);
        QFETCH(bool, flag);
        QFETCH(qint64, whole);
        QFETCH(QString, text);
        const Json v = parse("[" + value + "]")[0];
        QCOMPARE(json_flag(v), flag);
        QCOMPARE(json_whole_number(v).value_or(-999), whole);
        QCOMPARE(json_text(v), text);

        // The same through the settings map, read from a file.
        write_bytes(state_path(), R"({"settings": {"autostart": )" + value +
                                      R"(, "move_threshold_px": )" + value +
                                      R"(, "hotkey_stop": )" + value + "}}");
        AppStorage s(state_path(), _clock);
        s.load();
        QCOMPARE(FlagSetting({"autostart", !flag}).read(s.settings), flag);
        QCOMPARE(NumberSetting({"move_threshold_px", -999, 1, 100}).read(s.settings), whole);
        QCOMPARE(TextSetting({"hotkey_stop", "default"}).read(s.settings), text);
        QCOMPARE(NumberSetting({"no_such_key", 77, 1, 100}).read(s.settings), 77);
        QCOMPARE(TextSetting({"no_such_key", "d"}).read(s.settings), QStringLiteral("d"));
    }

    void settings_merge() {
        write_bytes(state_path(), R"({"settings": {"zeta": 1, "hotkey_play": "Key.f2",
            "alpha": [true], "zeta": 2}, "macros": [{}]})");
        AppStorage s(state_path(), _clock);
        s.load();
        Json expected = settings::defaults();
        expected["hotkey_play"] = "Key.f2";
        expected["zeta"] = 2;
        expected["alpha"] = Json::array({true});
        QCOMPARE(s.settings.dump(), expected.dump());
        write_bytes(state_path(), R"({"settings": [1], "macros": [{}]})");
        AppStorage t(state_path(), _clock);
        t.load();
        QCOMPARE(t.settings, settings::defaults());
    }

    // Each row goes through both readers: a state file on disk, and an entry held in memory.
    void step_entry_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QByteArray>("params");
        const QString click = QStringLiteral("mouse_click");
        QTest::newRow("empty") << QByteArray("{}") << click << 0LL << true << QString()
                               << QByteArray("{}");
        QTest::newRow("member name as type")
            << QByteArray(R"({"type": "MOUSE_CLICK", "params": {"x": 3, "button": "right"}})")
            << click << 0LL << true << QString() << QByteArray(R"({"x":3,"button":"right"})");
        QTest::newRow("stored type")
            << QByteArray(R"({"type": "key_release"})") << QStringLiteral("key_release") << 0LL
            << true << QString() << QByteArray("{}");
        QTest::newRow("type not text") << QByteArray(R"({"type": 3})") << click << 0LL << true
                                       << QString() << QByteArray("{}");
        QTest::newRow("delay fraction") << QByteArray(R"({"delay_ms": 12.9})") << click << 12LL
                                        << true << QString() << QByteArray("{}");
        QTest::newRow("delay text") << QByteArray(R"({"delay_ms": "250"})") << click << 250LL
                                    << true << QString() << QByteArray("{}");
        QTest::newRow("delay null") << QByteArray(R"({"delay_ms": null})") << click << 0LL << true
                                    << QString() << QByteArray("{}");
        QTest::newRow("delay negative") << QByteArray(R"({"delay_ms": -40})") << click << -40LL
                                        << true << QString() << QByteArray("{}");
        QTest::newRow("delay true") << QByteArray(R"({"delay_ms": true})") << click << 1LL << true
                                    << QString() << QByteArray("{}");
        QTest::newRow("delay junk") << QByteArray(R"({"delay_ms": "12ms"})") << click << 0LL << true
                                    << QString() << QByteArray("{}");
        QTest::newRow("enabled 0") << QByteArray(R"({"enabled": 0})") << click << 0LL << false
                                   << QString() << QByteArray("{}");
        QTest::newRow("enabled null") << QByteArray(R"({"enabled": null})") << click << 0LL << false
                                      << QString() << QByteArray("{}");
        QTest::newRow("enabled text false") << QByteArray(R"({"enabled": "false"})") << click << 0LL
                                            << true << QString() << QByteArray("{}");
        QTest::newRow("enabled empty array") << QByteArray(R"({"enabled": []})") << click << 0LL
                                             << false << QString() << QByteArray("{}");
        QTest::newRow("comment not text") << QByteArray(R"({"comment": 5})") << click << 0LL << true
                                          << QString() << QByteArray("{}");
        QTest::newRow("comment") << QByteArray(R"({"comment": "заметка"})") << click << 0LL << true
                                 << QStringLiteral("заметка") << QByteArray("{}");
        QTest::newRow("params array") << QByteArray(R"({"params": [1]})") << click << 0LL << true
                                      << QString() << QByteArray("{}");
        QTest::newRow("params kept whole")
            << QByteArray(R"({"params": {"z": 1.5, "a": [1, {"c": null}], "m": "é"}})") << click
            << 0LL << true << QString() << QByteArray(R"({"z":1.5,"a":[1,{"c":null}],"m":"é"})");
        QTest::newRow("params key twice")
            << QByteArray(R"({"params": {"x": 1, "y": 2, "x": 3}})") << click << 0LL << true
            << QString() << QByteArray(R"({"x":3,"y":2})");
        QTest::newRow("member twice") << QByteArray(R"({"delay_ms": 1, "delay_ms": 2})") << click
                                      << 2LL << true << QString() << QByteArray("{}");
    }
    void step_entry() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, type);
        QFETCH(qint64, delay);
        QFETCH(bool, enabled);
        QFETCH(QString, comment);
        QFETCH(QByteArray, params);
        write_bytes(state_path(), state_with(entry));
        AppStorage s(state_path(), _clock);
        s.load();
        QCOMPARE(s.macros.size(), 1);
        QCOMPARE(s.macros[0].steps.size(), 1);
        for (const Step& step : {s.macros[0].steps[0], step_from_entry(parse(entry))}) {
            QCOMPARE(step_type_text(step.type), type);
            QCOMPARE(step.delay_ms, delay);
            QCOMPARE(step.enabled, enabled);
            QCOMPARE(step.comment, comment);
            QCOMPARE(QByteArray::fromStdString(step.params.dump()), params);
            QVERIFY(is_new_id(step.id));
        }
    }

    void ids_and_names() {
        write_bytes(state_path(), R"({"macros": [
            {"id": "", "name": "", "steps": [{"id": "ABC"}, 5, {"id": 7}, []]},
            {"id": "dup", "name": "первый"}, {"id": "dup", "name": "второй", "steps": {}},
            {"id": "0123456789ABCDEF0123456789ABCDEF", "created_at": "вчера"}, "not an entry"]})");
        AppStorage s(state_path(), _clock);
        s.load();
        QCOMPARE(s.macros.size(), 4);
        const Macro& first = s.macros[0];
        QVERIFY(is_new_id(first.id));
        QCOMPARE(first.name, QStringLiteral("Сценарий"));
        QCOMPARE(first.created_at, QStringLiteral("2025-03-01T14:05:00"));
        QCOMPARE(first.updated_at, QStringLiteral("2025-03-01T14:05:00"));
        QCOMPARE(first.steps.size(), 2);
        QCOMPARE(first.steps[0].id.text(), QStringLiteral("ABC"));
        QVERIFY(is_new_id(first.steps[1].id));
        QCOMPARE(s.find_macro(Id(QStringLiteral("dup")))->name, QStringLiteral("первый"));
        QCOMPARE(s.macros[3].id.text(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        QVERIFY(s.macros[3].id != Id(QStringLiteral("0123456789abcdef0123456789abcdef")));
        QCOMPARE(s.macros[3].created_at, QStringLiteral("вчера"));
        QVERIFY(!s.find_macro(Id(QStringLiteral("nope"))));

        // A macro without an identifier gets a new one at every load.
        AppStorage again(state_path(), _clock);
        again.load();
        QVERIFY(again.macros[0].id != first.id);
    }

    void job_entry_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("expected");  // the job entry as written back
        QTest::newRow("empty")
            << QByteArray("{}")
            << QByteArray(
                   R"({"name":"Задание","enabled":true,"kind":"once","run_at_iso":null,"daily_time_hhmm":null,"interval_minutes":null,"next_run_iso":null,"macro_ids":[]})");
        QTest::newRow("kinds and texts")
            << QByteArray(
                   R"({"name": "", "kind": "DAILY", "enabled": 0, "run_at_iso": "", "daily_time_hhmm": 930, "next_run_iso": "2025-03-02T09:30:00"})")
            << QByteArray(
                   R"({"name":"Задание","enabled":false,"kind":"once","run_at_iso":"","daily_time_hhmm":null,"interval_minutes":null,"next_run_iso":"2025-03-02T09:30:00","macro_ids":[]})");
        QTest::newRow("interval text")
            << QByteArray(
                   R"({"kind": "interval", "interval_minutes": " 15 ", "macro_ids": ["a", 1, "", "b"]})")
            << QByteArray(
                   R"({"name":"Задание","enabled":true,"kind":"interval","run_at_iso":null,"daily_time_hhmm":null,"interval_minutes":15,"next_run_iso":null,"macro_ids":["a","","b"]})");
        QTest::newRow("interval junk")
            << QByteArray(R"({"kind": "daily", "interval_minutes": "soon", "macro_ids": {}})")
            << QByteArray(
                   R"({"name":"Задание","enabled":true,"kind":"daily","run_at_iso":null,"daily_time_hhmm":null,"interval_minutes":null,"next_run_iso":null,"macro_ids":[]})");
        QTest::newRow("interval fraction")
            << QByteArray(R"({"interval_minutes": 2.99, "enabled": "no"})")
            << QByteArray(
                   R"({"name":"Задание","enabled":true,"kind":"once","run_at_iso":null,"daily_time_hhmm":null,"interval_minutes":2,"next_run_iso":null,"macro_ids":[]})");
    }
    void job_entry() {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, expected);
        write_bytes(state_path(), state_with("{}", entry));
        AppStorage s(state_path(), _clock);
        s.load();
        QCOMPARE(s.jobs.size(), 1);
        for (const ScheduleJob& job : {s.jobs[0], job_from_entry(parse(entry))}) {
            QVERIFY(is_new_id(job.id));
            Json written = job_to_entry(job);
            QCOMPARE(written.begin().key(), std::string("id"));
            written.erase("id");
            QCOMPARE(QByteArray::fromStdString(written.dump()), expected);
        }
    }

    void entry_conversions_match_the_file() {
        AppStorage s(state_path(), _clock);
        fill_golden_model(s);
        QVERIFY(s.save());
        const Json doc = parse(read_bytes(state_path()));
        QCOMPARE(macro_to_entry(s.macros[0]), doc["macros"][0]);
        QCOMPARE(step_to_entry(s.macros[0].steps[3]), doc["macros"][0]["steps"][3]);
        QCOMPARE(job_to_entry(s.jobs[1]), doc["jobs"][1]);
        const Macro back = macro_from_entry(doc["macros"][0]);
        QCOMPARE(write_macro_text(back), write_json_text(doc["macros"][0]));
        QVERIFY(!macro_from_entry(Json("not an object")).name.isEmpty());
    }

    void numbers_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        for (const char* same :
             {"12.9", "0.1", "1.0", "-0.0", "1e+16", "1000000000000000.0", "0.0001", "1e-05",
              "123456789.125", "5e-324", "1.7976931348623157e+308", "18446744073709551615",
              "-9223372036854775808", "0", "-1"})
            QTest::newRow(same) << QByteArray(same) << QByteArray(same);
        QTest::newRow("1E5") << QByteArray("1E5") << QByteArray("100000.0");
        QTest::newRow("2.50") << QByteArray("2.50") << QByteArray("2.5");
        QTest::newRow("1e-7") << QByteArray("1e-7") << QByteArray("1e-07");
        QTest::newRow("-0") << QByteArray("-0") << QByteArray("0");
        QTest::newRow("0.30000000000000004")
            << QByteArray("0.30000000000000004") << QByteArray("0.30000000000000004");
    }
    void numbers() {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(write_json_text(parse("[" + in + "]")[0]), out);
    }

    void text_style_of_generic_documents() {
        QCOMPARE(write_json_text(Json::object()), QByteArray("{}"));
        QCOMPARE(write_json_text(parse("[[], {}, [[]]]")),
                 QByteArray("[\n  [],\n  {},\n  [\n    []\n  ]\n]").replace("\n", NL));
        // Malformed UTF-8 put there by code is replaced, so that the file reads back.
        const QByteArray bad = write_json_text(Json(std::string("a\xFF\xC3") + "b"));
        QCOMPARE(bad, QByteArray("\"a\xEF\xBF\xBD\xEF\xBF\xBD"
                                 "b\""));
        QVERIFY(read_json_text(bad));
    }

    void read_json_text_errors_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{}")
                             << QStringLiteral("Файл начинается с метки порядка байтов (BOM).");
        QTest::newRow("utf8") << QByteArray("[\"\xFF\"]")
                              << QStringLiteral("Файл не в кодировке UTF-8.");
        QTest::newRow("json") << QByteArray("{")
                              << QStringLiteral("Файл не является корректным JSON.");
    }
    void read_json_text_errors() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QString message;
        QVERIFY(!read_json_text(bytes, &message));
        QCOMPARE(message, error);
    }

    // Hostile inputs (the fuzzer's seeds and findings) load, and what is saved reads back to the
    // same state.
    void fuzz_fixtures_round_trip() {
        const QDir dir(QStringLiteral(VZ_FIXTURES_DIR "/fuzz"));
        QVERIFY(!dir.entryList(QDir::Files).isEmpty());
        for (const QString& name : dir.entryList(QDir::Files)) {
            write_bytes(state_path(), read_bytes(dir.filePath(name)));
            AppStorage s(state_path(), _clock);
            s.load();
            QVERIFY2(!s.macros.isEmpty(), qPrintable(name));
            QVERIFY(s.save());
            const QByteArray first = read_bytes(state_path());
            AppStorage again(state_path(), _clock);
            again.load();
            QVERIFY(again.save());
            QVERIFY2(read_bytes(state_path()) == first, qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "test_storage.moc"
