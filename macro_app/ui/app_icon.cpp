/*
 * Tries the two .ico paths in order and takes the first that yields an image size, else the PNG
 * resource.
 */
#include "app_icon.h"

#include <QFileInfo>

#include "core/util.h"

QIcon load_app_icon() {
    for (const QString& path :
         {QStringLiteral(":/assets/app.ico"), app_base_dir() + QStringLiteral("/assets/app.ico")}) {
        if (!QFileInfo::exists(path)) continue;
        QIcon icon(path);
        if (!icon.availableSizes().isEmpty()) return icon;
    }
    return QIcon(QStringLiteral(":/assets/icons/256x256.png"));
}
