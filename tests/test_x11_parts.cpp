// Parts of the X11 backend that need no display: the server clock, keysyms and names.

#include <QtTest>
#include <random>

#include "platform/named_keys.h"
#include "platform/x11/injector.h"
#include "platform/x11/keysyms.h"
#include "platform/x11/record_listener.h"
#include "platform/x11/server_clock.h"

using platform::x11::ServerClock;

namespace {

// A server whose clock reads `local_us - offset_us` in whole milliseconds, answering a probe
// `rtt_us` after it was sent, halfway through.
struct Server {
    // Positive while the server's clock is behind the local one, negative while it is ahead.
    int64_t offset_us;
    // The division drops the part below a millisecond, and the narrowing cast keeps the count
    // modulo 2^32. A reading below zero therefore becomes a large stamp: -4896 ms turns into
    // 4294962400.
    uint32_t stamp(int64_t local_us) const {
        return static_cast<uint32_t>(static_cast<uint64_t>((local_us - offset_us) / 1000));
    }
    void probe(ServerClock& clock, int64_t sent_us, int64_t rtt_us) const {
        clock.add_probe(sent_us, sent_us + rtt_us, stamp(sent_us + rtt_us / 2));
    }
};

}  // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the rows for
// the slot of the same name without that ending. Each clock test builds its own ServerClock, so no
// calibration carries over between tests or rows.
class TestX11Parts : public QObject {
    Q_OBJECT

private slots:
    void late_events_keep_their_own_time_data();
    void late_events_keep_their_own_time();
    void timely_arrival_narrows_the_millisecond();
    void a_clock_set_back_is_followed();
    void keysyms_and_characters_data();
    void keysyms_and_characters();
    void utf8_single_character();
    void keysym_repr();
    void button_names_round_trip();
};

// In the wrapping row the stamp is 2^32 - 2000 at local time 1 s, so it passes zero at 3 s, about
// halfway through the 4 s of events.
void TestX11Parts::late_events_keep_their_own_time_data() {
    QTest::addColumn<qint64>("offset_us");
    QTest::newRow("same clock") << qint64(0);
    QTest::newRow("server ahead") << qint64(-123456789);
    // The server's millisecond count wraps at 2^32 in the middle of the run.
    QTest::newRow("wrapping") << (qint64(3000) - qint64(4294967296LL)) * 1000;
}

void TestX11Parts::late_events_keep_their_own_time() {
    QFETCH(qint64, offset_us);
    const Server server{offset_us};
    ServerClock clock;
    // The fixed seed gives every row the same jitter.
    std::mt19937 random(1);
    std::uniform_int_distribution<int64_t> jitter(0, 999);
    int64_t now = 1000000;
    // Steps of 137 to 1136 us put the probes at varying points within the server's millisecond;
    // evenly spaced whole milliseconds would show the same phase each time.
    for (int i = 0; i < 12; ++i) server.probe(clock, now += 137 + jitter(random), 80);
    QVERIFY(clock.calibrated());

    // Events over 4 s, each handed over up to 2 s late, with probes every 100 ms.
    int64_t worst = 0;
    int64_t next_probe = now;
    for (int i = 0; i < 400; ++i) {
        now += 10000 + jitter(random);
        if (now >= next_probe) {
            server.probe(clock, now, 60 + jitter(random) / 10);
            next_probe = now + 100000;
        }
        // Lateness climbs from 0 to 1.99 s, then drops back to 0 at event 200, so arrival times
        // are not monotonic across the run.
        const int64_t late = (i % 200) * 10000;
        const int64_t at = clock.event_time(server.stamp(now), now + late);
        worst = std::max(worst, std::abs(at - now));
    }
    // A stamp leaves a window of 1000 us, whose middle is at most 500 us from the event; the other
    // 100 us allow for error in the estimated offset.
    QVERIFY2(worst <= 600, qPrintable(QString::number(worst)));
    QVERIFY2(clock.uncertainty_us() < 300, qPrintable(QString::number(clock.uncertainty_us())));
}

void TestX11Parts::timely_arrival_narrows_the_millisecond() {
    const Server server{0};
    ServerClock clock;
    // Each step moves the phase within the millisecond by 237 us, so the 41 probes sample it
    // finely.
    for (int64_t t = 1000000; t < 1050000; t += 1237) server.probe(clock, t, 40);
    // An event 100 us into its millisecond that arrives 50 us later.
    const int64_t happened = 2000100;
    // The stamp alone allows 2000000 to 2000999, but the event cannot follow its arrival at
    // 2000150. The millisecond's middle, 2000500, would be 400 us off and fail here.
    QVERIFY(std::abs(clock.event_time(server.stamp(happened), happened + 50) - happened) <= 100);
    // The same event arriving 3 s late: the middle of its millisecond.
    QVERIFY(std::abs(clock.event_time(server.stamp(happened), happened + 3000000) - 2000500) <=
            100);
}

void TestX11Parts::a_clock_set_back_is_followed() {
    Server server{0};
    ServerClock clock;
    int64_t now = 5000000;
    for (int i = 0; i < 12; ++i) server.probe(clock, now += 311, 50);
    // The server's clock jumps 10 s back.
    server.offset_us = 10000000;
    now += 100000;
    server.probe(clock, now, 50);
    // Arriving 500 ms late, the event gets no help from its arrival time and depends on the offset
    // learned from the single probe after the jump.
    const int64_t at = clock.event_time(server.stamp(now + 20000), now + 20000 + 500000);
    // One probe fixes the offset only to about a millisecond, hence a wider limit than in the
    // other tests. Keeping the old offset would miss by some 10 s.
    QVERIFY2(std::abs(at - (now + 20000)) <= 1100, qPrintable(QString::number(at - now - 20000)));
}

void TestX11Parts::keysyms_and_characters_data() {
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<QString>("character");
    QTest::addColumn<bool>("usual");  // the first keysym for the character
    QTest::newRow("a") << 0x61u << "a" << true;
    QTest::newRow("space") << 0x20u << " " << true;
    QTest::newRow("eacute") << 0xe9u << "é" << true;
    QTest::newRow("Cyrillic_ya") << 0x6d1u << "я" << true;
    QTest::newRow("Cyrillic_ZHE") << 0x6f6u << "Ж" << true;
    QTest::newRow("EuroSign") << 0x20acu << "€" << true;
    // The same character as Cyrillic_ya, whose older keysym 0x6d1 comes first in the list, so this
    // form is not the usual one.
    QTest::newRow("unicode ya") << 0x100044fu << "я" << false;
    // Here the Unicode form is also the first keysym, so the front and back checks expect the same
    // value.
    QTest::newRow("unicode CJK") << 0x1004e2du << "中" << true;
    QTest::newRow("KP_5") << 0xffb5u << "5" << false;
    QTest::newRow("Return") << 0xff0du << "" << false;
    QTest::newRow("dead_acute") << 0xfe51u << "" << false;
    QTest::newRow("unicode control") << 0x1000007u << "" << false;
}

void TestX11Parts::keysyms_and_characters() {
    QFETCH(uint, keysym);
    QFETCH(QString, character);
    QFETCH(bool, usual);
    const char32_t ucs = platform::x11::keysym_to_ucs(keysym);
    // A result of 0 means the keysym has no character, which the rows write as an empty string.
    QCOMPARE(QString::fromStdString(ucs ? platform::x11::utf8_encode(ucs) : std::string()),
             character);
    if (usual) {
        const std::vector<uint32_t> back = platform::x11::ucs_to_keysyms(ucs);
        QVERIFY(!back.empty());
        QCOMPARE(back.front(), keysym);
        // The list ends with the Unicode form: for "a" it starts with 0x61 and ends with
        // 0x1000061.
        QCOMPARE(back.back(), 0x1000000u + ucs);
    }
}

void TestX11Parts::utf8_single_character() {
    using platform::x11::utf8_single;
    QCOMPARE(utf8_single("я"), std::optional<char32_t>(U'я'));
    QCOMPARE(utf8_single("€"), std::optional<char32_t>(U'€'));
    QCOMPARE(utf8_single("\xf0\x9f\x98\x80"), std::optional<char32_t>(U'\U0001F600'));
    // Refused are empty text, more than one character, a lead byte without its continuation, an
    // overlong form, an encoded surrogate and a byte UTF-8 never uses.
    for (const char* bad : {"", "ab", "\xd1", "\xc0\x80", "\xed\xa0\x80", "\xff", "я!"})
        QVERIFY2(!utf8_single(bad), bad);
    QVERIFY(platform::x11::ucs_to_keysyms(U'\n').empty());
}

void TestX11Parts::keysym_repr() {
    using platform::parse_key_code_text;
    QCOMPARE(platform::key_code_text(65307), std::string("<65307>"));
    QCOMPARE(parse_key_code_text("<65307>"), std::optional<uint32_t>(65307));
    // Zero is a valid value, so the parser must return an optional holding 0, distinct from the
    // empty one that means failure.
    QCOMPARE(parse_key_code_text("<0>"), std::optional<uint32_t>(0));
    for (const char* bad :
         {"<>", "<065>", "<-1>", "<+1>", "<1a>", "65", "<99999999999>", "<1", "<kc93>"})
        QVERIFY2(!parse_key_code_text(bad), bad);
    // A key's own number is a form apart, which no keysym's form can be taken for.
    using platform::parse_keycode_text;
    QCOMPARE(platform::keycode_text(93), std::string("<kc93>"));
    QCOMPARE(parse_keycode_text("<kc93>"), std::optional<uint32_t>(93));
    // The prefix is case-sensitive, and leading zeros are refused, so each number has a single
    // spelling.
    for (const char* bad : {"<93>", "<kc>", "<kc093>", "<KC93>", "<kc-1>", "<k93>", "kc93"})
        QVERIFY2(!parse_keycode_text(bad), bad);
}

void TestX11Parts::button_names_round_trip() {
    using platform::x11::Injector;
    using platform::x11::MouseListener;
    for (int b = 1; b <= 255; ++b) {
        if (b >= 4 && b <= 7) continue;  // wheel steps, reported as scrolling
        // The listener's name for a button must be one the injector reads back as the same number,
        // or a recorded click would replay with another button.
        QCOMPARE(Injector::button_number(MouseListener::button_name(b)), std::optional<int>(b));
    }
    // button0 and button256 lie just outside the range of 1 to 255 covered above.
    for (const char* bad : {"", "Left", "button", "button0", "button01", "button256", "buttonx"})
        QVERIFY2(!Injector::button_number(bad), bad);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestX11Parts)
#include "test_x11_parts.moc"
