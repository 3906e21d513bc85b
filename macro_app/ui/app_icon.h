#pragma once

#include <QIcon>

// The application icon: assets/app.ico from the program's resources, else from beside the
// executable. Reading .ico takes an image plugin that may be missing; an icon that shows nothing
// would leave a window hidden to the notification area out of reach, so the PNG in the resources
// (read by Qt itself) stands in for an .ico that gives no image.
QIcon load_app_icon();
