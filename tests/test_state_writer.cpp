// The hand-written JSON writer (kept for its speed) against nlohmann's dump(2), byte for byte, on
// generated states: the same text style, whatever the values hold.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <random>

#include "core/format/exchange_file.h"
#include "core/storage.h"
#include "fake_clock.h"
#include "state_entries.h"

namespace {

// Every choice comes from one seeded engine, so a failing seed can be run again alone. A draw
// added or moved changes all later ones of that seed. Identifiers from Id::create() take nothing
// from this engine.
class Generator {
public:
    explicit Generator(unsigned seed) : _rng(seed) {}

    // Gives 0 to n - 1; n must be above zero, since a remainder by zero is undefined.
    int below(int n) { return int(_rng() % unsigned(n)); }

    // Joins none to five pieces, so an empty text comes up too. Among the pieces are ones that
    // need escaping, take several UTF-8 bytes or look like a number or literal but must still be
    // quoted. Each piece is whole UTF-8, because dump() throws on a broken sequence.
    std::string text() {
        static const char* const pieces[] = {
            "a",    "Z",    " ", "\"", "\\", "/", "\n",        "\r", "\t", "\b",  "\f",   "\x01",
            "\x1f", "\x7f", "ё", "Ж",  "€",  "😀", "Key.enter", "0",  "-1", "e+5", "null", "\u2028"};
        std::string s;
        for (int n = below(6); n > 0; --n) s += pieces[below(int(std::size(pieces)))];
        return s;
    }

    // From depth 3 on, below(7) leaves out cases 7 and 8, so the recursion ends: value(0) can hold
    // arrays and objects on depths 0 to 2 and only plain values under them.
    Json value(int depth) {
        switch (below(depth > 2 ? 7 : 9)) {
            case 0:
                return nullptr;
            case 1:
                return below(2) == 1;
            case 2:
                return int64_t(_rng()) - int64_t(_rng());
            case 3:
                // Two draws fill the high and the low half, so about half of these numbers lie
                // above the largest int64_t and must be written as unsigned.
                return uint64_t(_rng()) << 32 | _rng();
            case 4: {
                // None from 1e15 to 1e16: there the writer keeps the plain decimal form
                // ("1000000000000000.0", as the store has always written it) where nlohmann
                // switches to an exponent.
                static const double samples[] = {0.0,    -0.0,          0.5,    -12.25,  1e14,
                                                 1e16,   1e-4,          1e-5,   2.5e-07, 1e300,
                                                 5e-324, 123456789.125, -3e-300};
                // Fractions with a short decimal form, as files hold them: on some numbers of 17
                // digits nlohmann's Grisu2 does not find the shortest round trip that the writer
                // takes (5.3597122200000004e+19 for 5.35971222e+19).
                const double d = below(2)
                                     ? samples[below(int(std::size(samples)))]
                                     : std::ldexp(double(below(2000001) - 1000000), -below(12));
                // The scaled branch divides a whole number by at most 2^11, so it ends after
                // eleven decimals at the latest: 3 with an exponent of -4 gives 0.1875.
                return d;
            }
            case 5:
            case 6:
                return text();
            case 7: {
                Json a = Json::array();
                for (int n = below(4); n > 0; --n) a.push_back(value(depth + 1));
                return a;
            }
            default: {
                Json o = Json::object();
                // A key drawn twice overwrites the earlier value, so the object may end up with
                // fewer members than n; an empty key is possible as well.
                for (int n = below(4); n > 0; --n) o[text()] = value(depth + 1);
                return o;
            }
        }
    }

    // One identifier in four is free text, possibly empty or full of characters to escape, not the
    // form that create() gives.
    Id id() { return below(4) ? Id::create() : Id(QString::fromStdString(text())); }
    std::optional<QString> optional_text() {
        if (below(2)) return std::nullopt;
        return QString::fromStdString(text());
    }

    void fill(AppStorage& s) {
        for (int n = below(3); n > 0; --n) s.settings[text()] = value(0);
        s.settings["move_threshold_px"] = value(1);
        s.macros.clear();
        for (int m = below(4); m > 0; --m) {
            Macro macro;
            macro.id = id();
            macro.name = QString::fromStdString(text());
            macro.created_at = QString::fromStdString(text());
            for (int n = below(8); n > 0; --n) {
                Step step;
                step.id = id();
                // The cast relies on the enumerators running from 0 to kStepTypeCount - 1 without
                // gaps; the job kind below does the same.
                step.type = static_cast<StepType>(below(int(kStepTypeCount)));
                step.delay_ms = int64_t(_rng()) - int64_t(_rng());
                step.enabled = below(2);
                step.comment = QString::fromStdString(text());
                step.params = below(5) ? value(1) : Json::object();
                macro.steps.append(step);
            }
            s.macros.append(macro);
        }
        s.jobs.clear();
        for (int j = below(3); j > 0; --j) {
            ScheduleJob job;
            job.id = id();
            job.name = QString::fromStdString(text());
            job.enabled = below(2);
            job.kind = static_cast<JobKind>(below(int(kJobKindCount)));
            job.run_at_iso = optional_text();
            job.daily_time_hhmm = optional_text();
            if (below(2)) job.interval_minutes = int64_t(_rng()) - int64_t(_rng());
            job.next_run_iso = optional_text();
            for (int n = below(3); n > 0; --n) job.macro_ids.append(id());
            s.jobs.append(job);
        }
    }

private:
    std::mt19937 _rng;
};

// The state file's text with the line ends that nlohmann writes.
QByteArray with_lf(QByteArray bytes) {
#ifdef Q_OS_WIN
    // Only line ends can match: a CR or LF inside a text is escaped in JSON, so no content is
    // altered.
    bytes.replace("\r\n", "\n");
#endif
    return bytes;
}

QByteArray dump(const Json& document) {
    return QByteArray::fromStdString(document.dump(2));
}

}  // namespace

class TestStateWriter : public QObject {
    Q_OBJECT

private slots:
    // Builds the expected document from the same storage through the entry functions, adding the
    // keys in the order of the state file, since bytes are compared. The clock is never advanced,
    // so now_iso() taken after the save gives the same saved_at as the file.
    void matches_nlohmann() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        FakeClock clock;
        for (unsigned seed = 1; seed <= 300; ++seed) {
            Generator g(seed);
            AppStorage s(dir.filePath(QStringLiteral("state.json")), clock);
            g.fill(s);
            QVERIFY(s.save());
            QFile file(s.path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            Json expected = Json::object();
            expected["settings"] = s.settings;
            expected["macros"] = Json::array();
            for (const Macro& m : s.macros) expected["macros"].push_back(macro_to_entry(m));
            expected["jobs"] = Json::array();
            for (const ScheduleJob& j : s.jobs) expected["jobs"].push_back(job_to_entry(j));
            expected["saved_at"] = now_iso(clock).toStdString();
            const QByteArray got = with_lf(file.readAll()), want = dump(expected);
            QCOMPARE(got, want);

            for (const Macro& m : s.macros)
                QCOMPARE(with_lf(write_macro_text(m)), dump(macro_to_entry(m)));
            const Json value = g.value(0);
            QCOMPARE(with_lf(write_json_text(value)), dump(value));
        }
    }
};

QTEST_GUILESS_MAIN(TestStateWriter)
#include "test_state_writer.moc"
