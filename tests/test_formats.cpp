// The file formats: the state file's text style and reading rules, read whole and in pieces;
// the exchange file and the clipboard's steps; the entries they share and the JSON text below.

#include <QtTest>

#include "core/format/clipboard_steps.h"
#include "core/format/entries.h"
#include "core/format/exchange_file.h"
#include "core/settings.h"
#include "core/storage.h"
#include "state_entries.h"
#include "state_files.h"

namespace {

#ifdef Q_OS_WIN
// Checks how the state file, the exchange text and the clipboard's steps are read and written, and
// how entries turn into macros, steps and jobs and back. Most tests put bytes at state_path() in a
// folder made anew for each run, load them through AppStorage and compare fields, or save again
// and compare bytes. Inputs come from fixture files, from a model built in code and from small
// entries in the data rows. Entries without an identifier get a random one, so byte comparisons
// need inputs that carry their own.
const char* const NL = "\r\n";
#else
// The line end expected in written text. Expected texts below are typed with \n and converted to
// this before the comparison.
const char* const NL = "\n";
#endif

// Pasted steps come as a bare list. This puts them in a macro with default fields, so that they
// can be saved in a state file.
Macro macro_of(const QList<Step>& steps) {
    Macro m;
    m.steps = steps;
    return m;
}

// True for 32 lowercase hex digits with 4 in the 13th place and 8, 9, a or b in the 17th. An
// identifier kept from a file, such as "ABC", does not match.
bool is_new_id(const Id& id) {
    // A random (version 4) UUID without dashes.
    static const QRegularExpression hex(
        QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"));
    return hex.match(id.text()).hasMatch();
}

// The model of golden_state.json, built in code.
void fill_golden_model(AppStorage& s) {
    // Both values are set on top of the settings already in the storage, so the defaults stay in
    // the saved file next to them.
    s.settings["minimize_to_tray"] = false;
    s.settings["window_geometry"] = parse(R"({"w": 1024.5, "tags": [], "opts": {}})");
    // Parameters are given as JSON text because the order of their members counts when the saved
    // bytes are compared.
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
    // Between them the steps hold a negative coordinate, an identifier that is not a UUID, a
    // disabled step, characters that need escapes, a negative delay, empty parameters, nested
    // values and numbers written with an exponent.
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

    // Fields that a kind of job does not use stay unset and are written as null; run_at_iso of
    // this job is one.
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
    // The identifier "gone" belongs to no macro in the model. Loading and saving must keep such a
    // reference.
    interval.macro_ids = {m.id, Id(QStringLiteral("gone"))};
    // The kind is not set, so this job also covers the default one.
    ScheduleJob once;
    once.id = Id(QStringLiteral("33333333333333333333333333333333"));
    once.name = QStringLiteral("Разово");
    once.run_at_iso = QStringLiteral("2025-03-05T10:00:00");
    s.jobs = {daily, interval, once};
}

// The state file at `path` read `piece` bytes at a time, as it would be saved, or "unreadable".
QByteArray read_in_pieces(const QString& path, size_t piece) {
    // The two failure texts do not start with a brace, so callers can tell them from a saved file.
    // The times passed in are constants, so the result depends on the bytes and the piece size, as
    // long as each macro and step has an identifier.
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
    // Counts down and returns the first depth that is accepted, so the limit is measured here and
    // not written as a number. It must lie below 1100 for the result to be the limit; 0 means that
    // none was accepted.
    for (int depth = 1100; depth > 0; --depth) {
        // The brackets come on top of the list, the step and its params object, so the whole text
        // is nested three levels deeper than depth.
        const QByteArray step =
            R"({"params": {"deep": )" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}}";
        if (read_steps_text("[" + step + "]")) return depth;
    }
    return 0;
}

// A state file whose only macro holds the given step entry (and whose jobs hold the job entry).
QByteArray state_with(const QByteArray& step_entry, const QByteArray& job_entry = "{}") {
    // The job entry defaults to an empty object, which still makes one job with default fields.
    // The macro has an identifier but the step gets one only if its entry does.
    return R"({"macros": [{"id": "m", "steps": [)" + step_entry + R"(]}], "jobs": [)" + job_entry +
           "]}";
}

}  // namespace

// QObject has to be the first base class for moc. StateFolder supplies the folder, the state
// file's path and the clock that the tests share.
class TestFormats : public QObject, StateFolder {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row. If the check fails, that test
    // is not run.
    void init() { QVERIFY(fresh_folder()); }

    // A whole number beyond 64 bits: one the program only keeps goes back as the file wrote it,
    // one it must read makes that field fall back; the rest of the file is read as always.
    void large_whole_numbers_data() {
        // The kept column lists texts that must stand in the saved file exactly as the input had
        // them.
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<qint64>("delay_ms");
        QTest::addColumn<QByteArrayList>("kept");
        QTest::newRow("kept in params")
            << QByteArray(R"({"type": "key_press", "delay_ms": 5, "params": {"key": "a", )"
                          R"("big": 123456789012345678901234567890, )"
                          R"("list": [-98765432109876543210, 1.5]}})")
            << qint64(5)
            << QByteArrayList{"\"big\": 123456789012345678901234567890", "-98765432109876543210,"};
        // This is 2 to the power of 64, one more than the largest unsigned 64-bit number, so the
        // delay falls back to 0.
        QTest::newRow("delay") << QByteArray(
                                      R"({"type": "key_press", "delay_ms": 18446744073709551616})")
                               << qint64(0) << QByteArrayList{};
        // The coordinate cannot be read as a whole number but is still written back digit for
        // digit, and the step's delay of 7 is unaffected.
        QTest::newRow("coordinate")
            << QByteArray(R"({"type": "mouse_move", "delay_ms": 7, )"
                          R"("params": {"x": 99999999999999999999999, "y": 2}})")
            << qint64(7) << QByteArrayList{"\"x\": 99999999999999999999999"};
    }
    void large_whole_numbers() {
        QFETCH(QByteArray, step);
        QFETCH(qint64, delay_ms);
        QFETCH(QByteArrayList, kept);
        // The second step shows that reading goes on in the right place after the large number.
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
        // Only the coordinate row has an x. There the number must have no whole-number reading,
        // even though its text is kept.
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
        // By now the step is in three macros, the loaded, the imported and the pasted one, so each
        // text has to occur three times.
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
        // The read in pieces of kStateFilePiece is the reference for all other sizes.
        const QByteArray whole = read_in_pieces(state_path(), kStateFilePiece);
        // Without this check the test would pass if each size gave the same "unreadable".
        QVERIFY(whole.startsWith("{"));
        // Runs from single bytes to one more than the file's length, where the whole file arrives
        // in one piece. The file is read once for each size, so the time grows with the square of
        // its length; keep the fixtures short.
        for (size_t piece = 1; piece <= size_t(bytes.size()) + 1; ++piece)
            QCOMPARE(read_in_pieces(state_path(), piece), whole);
    }

    // A fault anywhere in a long file makes it unreadable, whichever piece it falls in.
    void fault_in_the_middle_of_a_long_file_data() {
        QTest::addColumn<QByteArray>("fault");  // in place of the middle step
        // The text stays open past the brace and runs into the line break that joins the steps,
        // and JSON allows no raw line break in a text.
        QTest::newRow("unclosed text") << QByteArray("{\"comment\": \"abc}");
        QTest::newRow("missing colon") << QByteArray(R"({"delay_ms" 5})");
        QTest::newRow("two commas") << QByteArray("{},,{}");
        // The inserted text closes the list and the macro, then opens another macro with its own
        // list. All brackets still match, which leaves the comma before the closing bracket as the
        // only fault.
        QTest::newRow("comma before the end") << QByteArray(R"({}, ]}, {"steps": [{})");
        QTest::newRow("closing brace too many") << QByteArray("{}}");
        // The byte C3 opens a two-byte character, but 28 is a plain parenthesis and cannot be its
        // second byte.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"comment\": \"\xC3\x28\"}");
        QTest::newRow("control character") << QByteArray("{\"comment\": \"a\x01b\"}");
        QTest::newRow("bare word") << QByteArray(R"({"enabled": yes})");
        // The largest double is about 1.8e308, so 1e400 has no finite value.
        QTest::newRow("number beyond the double range")
            << QByteArray(R"({"params": {"x": 1e400}})");
        // One level more than the clipboard accepts must also be too deep for a step in the state
        // file, although the step sits further down in the document there.
        const int too_deep = deepest_pasted_params() + 1;
        QTest::newRow("nested one level too deep") << R"({"params": {"deep": )" +
                                                          QByteArray(too_deep, '[') +
                                                          QByteArray(too_deep, ']') + "}}";
    }
    void fault_in_the_middle_of_a_long_file() {
        QFETCH(QByteArray, fault);
        QByteArrayList steps;
        // Each ordinary step takes 44 bytes with its separator, so the file has about 88,000 bytes
        // and the fault lies near the middle, far from the first and last piece of 4096.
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
        // Starts above the limit and stops at the first depth that is read, so steps then holds
        // the deepest nesting this way in accepts.
        for (int depth = 1100; !steps && depth > 0; --depth) {
            const QByteArray step = R"({"type": "key_press", "params": {"deep": )" +
                                    QByteArray(depth, '[') + QByteArray(depth, ']') + "}}";
            if (pasted) {
                // A refused text gives an empty optional, which keeps the loop going with one
                // level less.
                steps = read_steps_text("[" + step + "]");
            } else if (const auto imported =
                           read_import_text(R"({"steps": [)" + step + "]}", QStringLiteral("t"))) {
                steps = imported->macros[0].steps;
            }
        }
        // Ends the test here if no depth was accepted, before the optional is dereferenced.
        QVERIFY(steps);
        AppStorage s(state_path(), _clock);
        s.macros = {macro_of(*steps)};
        // In the state file the step lies below the top object, the list of macros, the macro and
        // its list of steps. That is deeper than in the pasted text, and the load below must still
        // take it.
        QVERIFY(s.save());
        AppStorage again(state_path(), _clock);
        again.load();
        QVERIFY(!again.found_unreadable_file());
        QCOMPARE(again.macros.size(), 1);
        // The whole parameters are compared, so nesting that was cut short would show.
        QCOMPARE(again.macros[0].steps[0].params, steps->first().params);
    }

    // The comparison is byte for byte: a change to the text style, the order of members or a
    // default shows up here. The model and golden_state.json have to be changed together.
    void golden_save_from_model() {
        AppStorage s(state_path(), _clock);
        fill_golden_model(s);
        QString error;
        QVERIFY2(s.save(&error), qPrintable(error));
        QCOMPARE(read_bytes(state_path()), fixture(QStringLiteral("storage/golden_state.json")));
    }

    // Loading and saving must not tidy anything up: the foreign identifier, the negative delay and
    // the job's reference to "gone" all have to come back unchanged.
    void golden_file_round_trips() {
        const QByteArray golden = fixture(QStringLiteral("storage/golden_state.json"));
        write_bytes(state_path(), golden);
        AppStorage s(state_path(), _clock);
        s.load();
        QCOMPARE(s.macros.size(), 2);
        QVERIFY(s.macros[0].steps[1].comment.endsWith(QStringLiteral("ёж €😀")));
        QCOMPARE(s.jobs.size(), 3);
        // A null in the file reads as an unset field, which differs from an empty text; job_entry
        // has a row where "" stays "".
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
        // Checks that the binding reached the step's parameters, not only that it survived in the
        // file.
        QVERIFY(s.macros[0].steps[0].params.contains("window"));
        QVERIFY(s.save());
        QCOMPARE(read_bytes(state_path()), bytes);
    }

    void crlf_input_reads_as_lf() {
        QByteArray lf = fixture(QStringLiteral("storage/golden_state.json"));
        // The fixture may hold either kind of line end. It is brought to \n first, because
        // replacing \n in a text with \r\n would give \r\r\n.
        lf.replace("\r\n", "\n");
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        // The two storages use files of their own, so neither save overwrites the other's input.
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

    // The flag is false for null, false, zero and empty values and true otherwise. Whole numbers
    // are cut towards zero, so 12.9 gives 12 and -12.9 gives -12. Only a JSON text has a text
    // reading; the rest give an empty one.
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
        // The number has a flag but no whole-number reading, because 1e300 does not fit in 64
        // bits.
        QTest::newRow("huge float") << QByteArray("1e300") << true << -999LL << QString();
        // Fits in an unsigned 64-bit number but not in the signed one that is returned.
        QTest::newRow("largest unsigned")
            << QByteArray("18446744073709551615") << true << -999LL << QString();
        QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << true
                                          << std::numeric_limits<qint64>::min() << QString();
        QTest::newRow("empty text") << QByteArray(R"("")") << false << -999LL << QString();
        // Spaces around the digits and a plus sign are accepted for the number, while the text
        // reading keeps them.
        QTest::newRow("text number")
            << QByteArray(R"(" +250 ")") << true << 250LL << QStringLiteral(" +250 ");
        QTest::newRow("text negative")
            << QByteArray(R"("-7")") << true << -7LL << QStringLiteral("-7");
        // A fraction is cut only when it is a JSON number. As text, "12.5" gives no number at all.
        QTest::newRow("text fraction")
            << QByteArray(R"("12.5")") << true << -999LL << QStringLiteral("12.5");
        QTest::newRow("text sign only")
            << QByteArray(R"("-")") << true << -999LL << QStringLiteral("-");
        // One more than the largest signed 64-bit number.
        QTest::newRow("text too big") << QByteArray(R"("9223372036854775808")") << true << -999LL
                                      << QStringLiteral("9223372036854775808");
        // A text counts as true because it is not empty; its wording does not matter.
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
        // The value -999 marks "no number" here and is the fallback of the setting below, so no
        // row may use it as a real number.
        QCOMPARE(json_whole_number(v).value_or(-999), whole);
        QCOMPARE(json_text(v), text);

        // The same through the settings map, read from a file.
        write_bytes(state_path(), R"({"settings": {"autostart": )" + value +
                                      R"(, "move_threshold_px": )" + value +
                                      R"(, "hotkey_stop": )" + value + "}}");
        AppStorage s(state_path(), _clock);
        s.load();
        // The fallback is the opposite of the expected flag, so a read that fell back to it would
        // fail.
        QCOMPARE(FlagSetting({"autostart", !flag}).read(s.settings), flag);
        // The limits 1 and 100 do not change what is read: the rows expect 250 and -12 to come
        // back as they are.
        QCOMPARE(NumberSetting({"move_threshold_px", -999, 1, 100}).read(s.settings), whole);
        // A value of another type reads as an empty text and not as "default". The fallback is for
        // a key that is absent, as the last two checks show.
        QCOMPARE(TextSetting({"hotkey_stop", "default"}).read(s.settings), text);
        QCOMPARE(NumberSetting({"no_such_key", 77, 1, 100}).read(s.settings), 77);
        QCOMPARE(TextSetting({"no_such_key", "d"}).read(s.settings), QStringLiteral("d"));
    }

    void settings_merge() {
        write_bytes(state_path(), R"({"settings": {"zeta": 1, "hotkey_play": "Key.f2",
            "alpha": [true], "zeta": 2}, "macros": [{}]})");
        AppStorage s(state_path(), _clock);
        s.load();
        // Stored values replace the defaults in place, and unknown keys follow them in the order
        // of the file. A key given twice keeps its first place and takes its last value, so zeta
        // is 2 and comes before alpha. The dumped texts are compared because the order counts.
        Json expected = settings::defaults();
        expected["hotkey_play"] = "Key.f2";
        expected["zeta"] = 2;
        expected["alpha"] = Json::array({true});
        QCOMPARE(s.settings.dump(), expected.dump());
        // Settings that are not an object are ignored as a whole, which leaves the defaults.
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
        // The type used when an entry has none, or one that is not a text.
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
        // A boolean is read as a number, so true gives a delay of 1 ms.
        QTest::newRow("delay true") << QByteArray(R"({"delay_ms": true})") << click << 1LL << true
                                    << QString() << QByteArray("{}");
        // Digits followed by other characters are no number, so the result is 0 and not 12.
        QTest::newRow("delay junk") << QByteArray(R"({"delay_ms": "12ms"})") << click << 0LL << true
                                    << QString() << QByteArray("{}");
        QTest::newRow("enabled 0") << QByteArray(R"({"enabled": 0})") << click << 0LL << false
                                   << QString() << QByteArray("{}");
        QTest::newRow("enabled null") << QByteArray(R"({"enabled": null})") << click << 0LL << false
                                      << QString() << QByteArray("{}");
        // The text "false" is not empty, so the step stays enabled.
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
        // The second x replaces the value but keeps the first one's place, ahead of y.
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
        // The same checks run on the step loaded from disk and on the one converted from an entry
        // in memory, so the two readers cannot drift apart unnoticed.
        for (const Step& step : {s.macros[0].steps[0], step_from_entry(parse(entry))}) {
            QCOMPARE(step_type_text(step.type), type);
            QCOMPARE(step.delay_ms, delay);
            QCOMPARE(step.enabled, enabled);
            QCOMPARE(step.comment, comment);
            QCOMPARE(QByteArray::fromStdString(step.params.dump()), params);
            // No row has an identifier, so each reader must make a new one.
            QVERIFY(is_new_id(step.id));
        }
    }

    void ids_and_names() {
        // Items of the wrong kind are skipped: the 5 and the [] among the steps, and the text
        // among the macros. That leaves two steps and four macros. A step whose id is a number is
        // kept and gets a new identifier, and a macro whose steps are an object is still read.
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
        // A macro without times gets the time of the clock given to the storage.
        QCOMPARE(first.created_at, QStringLiteral("2025-03-01T14:05:00"));
        QCOMPARE(first.updated_at, QStringLiteral("2025-03-01T14:05:00"));
        QCOMPARE(first.steps.size(), 2);
        QCOMPARE(first.steps[0].id.text(), QStringLiteral("ABC"));
        QVERIFY(is_new_id(first.steps[1].id));
        // Both macros named by "dup" are kept, and a search finds the first.
        QCOMPARE(s.find_macro(Id(QStringLiteral("dup")))->name, QStringLiteral("первый"));
        QCOMPARE(s.macros[3].id.text(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        // Identifiers are compared with regard to case, so the lowercase form is a different one.
        QVERIFY(s.macros[3].id != Id(QStringLiteral("0123456789abcdef0123456789abcdef")));
        // The time is kept as text without a check that it is a date.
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
        // The expected texts leave out the identifier, which is random and is removed before the
        // comparison.
        QTest::newRow("empty")
            << QByteArray("{}")
            << QByteArray(
                   R"({"name":"Задание","enabled":true,"kind":"once","run_at_iso":null,"daily_time_hhmm":null,"interval_minutes":null,"next_run_iso":null,"macro_ids":[]})");
        // Kinds are matched exactly, so "DAILY" becomes once. An empty run_at_iso stays an empty
        // text, while the number 930 is no text and becomes null.
        QTest::newRow("kinds and texts")
            << QByteArray(
                   R"({"name": "", "kind": "DAILY", "enabled": 0, "run_at_iso": "", "daily_time_hhmm": 930, "next_run_iso": "2025-03-02T09:30:00"})")
            << QByteArray(
                   R"({"name":"Задание","enabled":false,"kind":"once","run_at_iso":"","daily_time_hhmm":null,"interval_minutes":null,"next_run_iso":"2025-03-02T09:30:00","macro_ids":[]})");
        // The interval is read from text with spaces around it. In macro_ids the number is
        // dropped, but the empty text stays.
        QTest::newRow("interval text")
            << QByteArray(
                   R"({"kind": "interval", "interval_minutes": " 15 ", "macro_ids": ["a", 1, "", "b"]})")
            << QByteArray(
                   R"({"name":"Задание","enabled":true,"kind":"interval","run_at_iso":null,"daily_time_hhmm":null,"interval_minutes":15,"next_run_iso":null,"macro_ids":["a","","b"]})");
        QTest::newRow("interval junk")
            << QByteArray(R"({"kind": "daily", "interval_minutes": "soon", "macro_ids": {}})")
            << QByteArray(
                   R"({"name":"Задание","enabled":true,"kind":"daily","run_at_iso":null,"daily_time_hhmm":null,"interval_minutes":null,"next_run_iso":null,"macro_ids":[]})");
        // The interval 2.99 is cut to 2, and the text "no" counts as true because it is not empty.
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
            // The identifier has to be the first member written; it is checked here because the
            // comparison below no longer has it.
            QCOMPARE(written.begin().key(), std::string("id"));
            written.erase("id");
            QCOMPARE(QByteArray::fromStdString(written.dump()), expected);
        }
    }

    void entry_conversions_match_the_file() {
        AppStorage s(state_path(), _clock);
        fill_golden_model(s);
        QVERIFY(s.save());
        // The saved file is parsed again and compared with the entry conversions, since both ways
        // of writing must give the same members and values.
        const Json doc = parse(read_bytes(state_path()));
        QCOMPARE(macro_to_entry(s.macros[0]), doc["macros"][0]);
        QCOMPARE(step_to_entry(s.macros[0].steps[3]), doc["macros"][0]["steps"][3]);
        QCOMPARE(job_to_entry(s.jobs[1]), doc["jobs"][1]);
        const Macro back = macro_from_entry(doc["macros"][0]);
        // Goes from entry to macro to text, and must equal the text of the entry itself.
        QCOMPARE(write_macro_text(back), write_json_text(doc["macros"][0]));
        // A value that is not an object still gives a usable macro with a default name.
        QVERIFY(!macro_from_entry(Json("not an object")).name.isEmpty());
    }

    void numbers_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        // These are already in the written style and must not change. Plain digits are used up to
        // 1000000000000000.0 and down to 0.0001; 1e+16 and 1e-05 take an exponent.
        for (const char* same :
             {"12.9", "0.1", "1.0", "-0.0", "1e+16", "1000000000000000.0", "0.0001", "1e-05",
              "123456789.125", "5e-324", "1.7976931348623157e+308", "18446744073709551615",
              "-9223372036854775808", "0", "-1"})
            QTest::newRow(same) << QByteArray(same) << QByteArray(same);
        // The ending .0 stays, so that the number is read back as a fraction type and not as an
        // integer.
        QTest::newRow("1E5") << QByteArray("1E5") << QByteArray("100000.0");
        QTest::newRow("2.50") << QByteArray("2.50") << QByteArray("2.5");
        QTest::newRow("1e-7") << QByteArray("1e-7") << QByteArray("1e-07");
        // Without a decimal point this is an integer, which has no negative zero; -0.0 in the rows
        // above keeps its sign.
        QTest::newRow("-0") << QByteArray("-0") << QByteArray("0");
        // All 17 digits are needed, since a shorter form such as 0.3 reads back as a different
        // double.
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
        // Empty lists and objects stay on one line, and others put each item on its own line with
        // two more spaces for each level.
        QCOMPARE(write_json_text(parse("[[], {}, [[]]]")),
                 QByteArray("[\n  [],\n  {},\n  [\n    []\n  ]\n]").replace("\n", NL));
        // Malformed UTF-8 put there by code is replaced, so that the file reads back.
        const QByteArray bad = write_json_text(Json(std::string("a\xFF\xC3") + "b"));
        // Each of the two malformed bytes becomes its own replacement character, EF BF BD. The
        // literal is split before b because a hex escape would take it as one more digit.
        QCOMPARE(bad, QByteArray("\"a\xEF\xBF\xBD\xEF\xBF\xBD"
                                 "b\""));
        QVERIFY(read_json_text(bad));
    }

    void read_json_text_errors_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The mark is refused with its own message, although the JSON after it is well formed.
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{}")
                             << QStringLiteral("Файл начинается с метки порядка байтов (BOM).");
        // Apart from the byte FF, which UTF-8 does not use, this is well-formed JSON, so the
        // encoding must be reported.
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
        // An empty or wrong folder would let the loop pass without checking anything.
        QVERIFY(!dir.entryList(QDir::Files).isEmpty());
        for (const QString& name : dir.entryList(QDir::Files)) {
            write_bytes(state_path(), read_bytes(dir.filePath(name)));
            AppStorage s(state_path(), _clock);
            s.load();
            // Even from such input a load must leave at least one macro.
            QVERIFY2(!s.macros.isEmpty(), qPrintable(name));
            QVERIFY(s.save());
            // The second save is compared with the first and not with the input, since loading may
            // drop entries and fill in defaults. Identifiers made by the first load are in the
            // saved file, so the second load keeps them.
            const QByteArray first = read_bytes(state_path());
            AppStorage again(state_path(), _clock);
            again.load();
            QVERIFY(again.save());
            QVERIFY2(read_bytes(state_path()) == first, qPrintable(name));
        }
    }
};

// These tests use no windows, so this main creates only a core application and needs no display.
QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
