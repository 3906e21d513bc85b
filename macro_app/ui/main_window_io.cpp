#include <QFile>

#include "core/storage.h"
#include "core/util.h"
#include "main_window.h"
#include "modal.h"

namespace {

const QString kJsonFilter = QStringLiteral("JSON (*.json)");

// A file name every platform accepts, made from a macro's name: the characters Windows refuses
// become "_" (so the name can never leave the folder it is proposed in), device names get a "_",
// and an overlong name is cut so that the file system takes it.
QString export_file_name(const QString& macro_name) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString base;
    base.reserve(macro_name.size());
    for (const QChar c : macro_name) {
        base.append(c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c) ? u'_' : c);
    }
    if (base.isEmpty()) base = QStringLiteral("Сценарий");

    static const QStringList devices = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    const QString stem = base.section(u'.', 0, 0).trimmed();
    if (devices.contains(stem, Qt::CaseInsensitive)) base.append(u'_');

    // 255 bytes of UTF-8 is the tightest common limit; keep room for ".json", never split a pair.
    constexpr int kMaxBytes = 250;
    while (base.toUtf8().size() > kMaxBytes) {
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    }
    return base + QStringLiteral(".json");
}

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
    macro = storage.find_macro(macro_id);
    if (!macro) return;
    QString error;
    if (!write_file_atomically(path, write_macro_text(*macro), &error)) {
        modal::critical(this, QStringLiteral("Ошибка"),
                        QStringLiteral("Не удалось экспортировать сценарий: %1").arg(error));
        return;
    }
    modal::information(this, QStringLiteral("Экспорт"), QStringLiteral("Сценарий экспортирован."));
}

void MainWindow::_import_macro() {
    const QString path =
        modal::open_file_name(this, QStringLiteral("Импорт сценария"), exports_dir(), kJsonFilter);
    if (path.isEmpty()) return;

    const auto refuse = [this](const QString& error) {
        modal::critical(this, QStringLiteral("Ошибка"),
                        QStringLiteral("Не удалось прочитать JSON: %1").arg(error));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        refuse(file.errorString());
        return;
    }
    QString error;
    const std::optional<Json> doc = read_json_text(bytes, &error);
    if (!doc) {
        refuse(error);
        return;
    }
    if (!doc->is_object()) {
        refuse(QStringLiteral("в файле не объект JSON"));
        return;
    }

    // Only the name and the steps are taken; identifiers and times are the import's own.
    const auto name = doc->find("name");
    const QString file_name = name == doc->end() ? QString() : json_text(*name);
    Macro macro =
        _macro_named(file_name.isEmpty() ? QStringLiteral("Импортированный сценарий") : file_name);
    const auto steps = doc->find("steps");
    if (steps != doc->end() && steps->is_array()) {
        macro.steps.reserve(qsizetype(steps->size()));
        for (const Json& entry : *steps) {
            if (!entry.is_object()) continue;
            Step step = AppStorage::step_from_entry(entry);
            step.id = Id::create();
            macro.steps.append(std::move(step));
        }
    }

    _insert_macro_first(std::move(macro));
    modal::information(this, QStringLiteral("Импорт"), QStringLiteral("Сценарий импортирован."));
}
