// The application icon is also the notification-area icon: one that shows nothing leaves a window
// hidden there out of reach. Qt reads .ico only through an image plugin, which a Windows folder
// may lack.

#include <QTemporaryDir>
#include <QtTest>

#include "ui/app_icon.h"

class AppIcon : public QObject {
    Q_OBJECT

private slots:
    void shows_an_image_without_image_plugins() {
        QTemporaryDir no_plugins;
        QCoreApplication::setLibraryPaths({no_plugins.path()});
        const QIcon icon = load_app_icon();
        QVERIFY2(!icon.availableSizes().isEmpty(), "the icon has no image");
        QVERIFY(!icon.pixmap(32).toImage().isNull());
    }
};

QTEST_MAIN(AppIcon)
#include "test_app_icon.moc"
