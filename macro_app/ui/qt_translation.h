#pragma once

// Qt's own texts (the buttons of message boxes, the file dialogs) in Russian, and its formats (the
// job dialog's date, the calendar's months) those of the Russian locale. The translation is looked
// up where Qt keeps its translations and in "translations" beside the executable, where the
// Windows deployment puts them. False when no translation was found: Qt's texts then stay
// English.
bool install_qt_translation();
