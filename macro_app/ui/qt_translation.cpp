/*
 * Makes Russian the default locale and installs Qt's translation on the application object, which
 * has to exist first.
 */
#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "core/util.h"

bool install_qt_translation() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // Whatever the system's locale, the program speaks Russian.
    QLocale::setDefault(russian);
    for (const QString& dir : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               app_base_dir() + QStringLiteral("/translations")}) {
        // load() also tries shorter names, such as qtbase_ru after qtbase_ru_RU.
        if (translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), dir) &&
            QCoreApplication::installTranslator(translator))
            return true;
    }
    // Otherwise the unused translator would stay until its parent, the application, goes.
    delete translator;
    return false;
}
