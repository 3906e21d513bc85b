#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QStatusBar>
#include <QTimer>
#include <utility>

#include "app/app_session.h"
#include "core/macro_files.h"
#include "core/storage.h"
#include "core/util.h"
#include "main_window.h"
#include "modal.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

const QString kJsonFilter = QStringLiteral("JSON (*.json)");

}  // namespace

void MainWindow::_export_macro() {
    const Macro* macro = _current_macro();
    if (!macro) return;
    const Id macro_id = macro->id;

    const QString proposed = exports_dir() + u'/' + export_file_name(macro->name);
    const QString path =
        modal::save_file_name(this, QStringLiteral("Экспорт сценария"), proposed, kJsonFilter);
    if (path.isEmpty()) return;

    // The dialog ran an event loop: look the macro up again.
    macro = session.storage.find_macro(macro_id);
    if (!macro) return;
    QString error;
    if (!export_macro_file(*macro, path, &error)) {
        modal::critical(this, QStringLiteral("Ошибка"), error);
        return;
    }
    modal::information(this, QStringLiteral("Экспорт"), QStringLiteral("Сценарий экспортирован."));
}

void MainWindow::_import_macro() {
    // The file's text and what was parsed from it are gone once this returns, whichever way.
    const struct ReleaseOnReturn {
        ~ReleaseOnReturn() { platform::release_free_memory(); }
    } release;
    const QString path =
        modal::open_file_name(this, QStringLiteral("Импорт сценария"), exports_dir(), kJsonFilter);
    if (path.isEmpty()) return;

    QString error;
    std::optional<ImportedMacros> imported =
        import_macro_file(path, now_iso(session.clock), &error);
    if (!imported) {
        modal::critical(this, QStringLiteral("Ошибка"), error);
        return;
    }
    // A state file brings a whole list: the user says once whether all of it is wanted.
    if (imported->from_state_file &&
        modal::question(this, QStringLiteral("Импорт"),
                        QStringLiteral("Это файл данных программы. Импортировать все сценарии из "
                                       "него (%1)?")
                            .arg(imported->macros.size())) != QMessageBox::Yes)
        return;
    const QString done = import_done_text(*imported);
    QList<Id> macro_ids;
    for (const Macro& macro : imported->macros) macro_ids.append(macro.id);
    // Into the list only once it is on disk too, so that a retry after freeing space gives one
    // copy, not two.
    if (!session.storage.prepend_saved(std::move(imported->macros), &error)) {
        modal::critical(this, QStringLiteral("Ошибка"),
                        (macro_ids.size() == 1 ? QStringLiteral("Сценарий не импортирован.\n\n")
                                               : QStringLiteral("Сценарии не импортированы.\n\n")) +
                            error);
        return;
    }
    _reload_macro_list();
    _select_macro(macro_ids.first());
    session.push_macros_put_in(macro_ids, QStringLiteral("Импорт"));
    modal::information(this, QStringLiteral("Импорт"), done);
}

void MainWindow::_report_storage_problem() {
    if (session.storage.problem.isEmpty()) return;
    statusBar()->showMessage(session.storage.problem.simplified());
    // After the constructor, so that the box stands over the window.
    QTimer::singleShot(0, this, [this] {
        modal::warning(this, QStringLiteral("Данные программы"), session.storage.problem);
    });
}

namespace {

// The last save's box is asking; the system has ended the program meanwhile.
bool exit_save_asking = false;
bool exit_save_given_up = false;

}  // namespace

bool save_state_at_exit(AppStorage& storage) {
    QString error;
    while (!storage.save(&error)) {
        exit_save_asking = true;
        const auto answer = modal::retry_or_discard(
            nullptr, QStringLiteral("Не удалось сохранить данные"),
            error + QStringLiteral("\n\nУстраните причину (например, освободите место на диске) "
                                   "и нажмите «Повторить», иначе изменения будут потеряны."),
            QStringLiteral("Повторить"), QStringLiteral("Выйти без сохранения"));
        exit_save_asking = false;
        if (std::exchange(exit_save_given_up, false)) {
            // Nobody may be there to read a box any more.
            platform::write_text(
                stderr, QStringLiteral("Vadezaru: изменения не сохранены; в файле «%1» осталось "
                                       "то, что было сохранено в последний раз.\n")
                            .arg(QDir::toNativeSeparators(storage.path))
                            .toStdString());
            return false;
        }
        if (answer != QMessageBox::Retry) return false;
    }
    return true;
}

bool leave_save_at_exit() {
    if (!exit_save_asking) return false;
    exit_save_given_up = true;
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        box->done(QMessageBox::Discard);
    return true;
}
