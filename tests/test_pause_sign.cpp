// The pause button on a system without a font that has the pause sign (the test runs with a
// fontconfig of DejaVu's fonts alone): the program draws the sign itself.

#include <QImage>
#include <QPushButton>
#include <QtTest>

#include "find_widget.h"
#include "window_fixture.h"

using F = WindowFixture;

class TestPauseSign : public QObject {
    Q_OBJECT

private slots:
    void drawn_when_no_font_has_it() {
        F f;
        QVERIFY(f.show());
        auto* pause = widget<QPushButton>(*f.w, "btn_pause");
        QCOMPARE(pause->text(), QStringLiteral("Пауза/Продолжить (F8)"));
        QVERIFY(!pause->icon().isNull());
        // Two bars of the text's colour.
        const QImage sign = pause->icon().pixmap(pause->iconSize()).toImage();
        int dark = 0;
        for (int y = 0; y < sign.height(); ++y)
            for (int x = 0; x < sign.width(); ++x) dark += qAlpha(sign.pixel(x, y)) > 128;
        QVERIFY(dark > sign.width() * sign.height() / 3);
    }
};

QTEST_MAIN(TestPauseSign)
#include "test_pause_sign.moc"
