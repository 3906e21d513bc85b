#include "instance_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>

#include "app_session.h"
#include "core/player.h"
#include "core/storage.h"
#include "instance_transport.h"
#include "platform/memory.h"

#ifndef Q_OS_WIN
#include "platform/peer.h"
#endif

using command_line::Command;
using command_line::Outcome;

#ifndef Q_OS_WIN
namespace {

// A Unix socket's path must fit in sun_path (108 bytes with its terminating zero).
constexpr qsizetype kMaxSocketPath = 100;

}  // namespace
#endif

QString instance_channel_name(const QString& data_folder, QString* error) {
    const QByteArray key = QCryptographicHash::hash(QDir(data_folder).absolutePath().toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
#ifdef Q_OS_WIN
    // A pipe name; the pipe adds the user's own part.
    Q_UNUSED(error);
    return QStringLiteral("vadezaru-") + QString::fromLatin1(key);
#else
    QString in_data = QDir(data_folder).filePath(QStringLiteral("instance.socket"));
    if (QFile::encodeName(in_data).size() <= kMaxSocketPath) return in_data;
    // A folder of the user's alone, found the same way whatever the environment holds (a command
    // from cron has no XDG_RUNTIME_DIR).
    const QString folder = QStringLiteral("/tmp/vadezaru-%1").arg(platform::current_user_id());
    if (!platform::make_private_folder(QFile::encodeName(folder).toStdString())) {
        if (error)
            *error = QStringLiteral(
                         "Папка «%1» нужна программе для связи окна с командами, но это не "
                         "папка текущего пользователя (или не папка). Удалите её или укажите "
                         "папку данных с более коротким путём.")
                         .arg(folder);
        return {};
    }
    return QDir(folder).filePath(QString::fromLatin1(key) + QStringLiteral(".socket"));
#endif
}

QByteArray instance_line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Outcome instance_answer(const QByteArray& line) {
    if (line.isEmpty())
        return {command_line::kFailed,
                {},
                QStringLiteral("Программа Vadezaru завершилась, не выполнив команду.\n")};
    return Outcome::from_json(QJsonDocument::fromJson(line).object());
}

std::optional<Outcome> ask_running_instance(const QString& name, const Command& command) {
    const std::optional<QByteArray> answer =
        instance_exchange(name, instance_line(command.to_json()));
    if (!answer) return std::nullopt;
    return instance_answer(*answer);
}

InstanceServer::InstanceServer(AppSession& session, QObject* parent)
    : QObject(parent),
      _session(session),
      _transport(std::make_unique<InstanceTransport>(
          *this,
          [this](QObject* connection, const QByteArray& line) { _on_request(connection, line); })) {
}

// The transport goes first: no request arrives while the rest is taken down.
InstanceServer::~InstanceServer() {
    _transport.reset();
}

bool InstanceServer::listen(const QString& name, QString* error) {
    return _transport->listen(name, error);
}

void InstanceServer::_on_request(QObject* connection, const QByteArray& line) {
    const Command command = Command::from_json(QJsonDocument::fromJson(line).object());
    switch (command.kind) {
        case Command::Kind::play:
            _play(connection, command);
            return;
        case Command::Kind::import_file: {
            const qsizetype count_before = _session.storage.macros.size();
            const Outcome outcome =
                command_line::execute_on_store(command, _session.storage, _session.clock);
            // The file's text and what was parsed from it are gone, as after the window's import.
            platform::release_free_memory();
            // The list shows the new macro at once; the user's selection stays.
            emit _session.macros_changed(_session.current_macro_id());
            // The import goes on top of the list, and undo takes it back as the window's would.
            if (outcome.code == command_line::kOk) {
                QList<Id> imported;
                for (qsizetype i = 0; i < _session.storage.macros.size() - count_before; ++i)
                    imported.append(_session.storage.macros[i].id);
                _session.push_macros_put_in(imported, QStringLiteral("Импорт"));
            }
            _reply(connection, outcome);
            return;
        }
        case Command::Kind::quit: {
            // Ends as «Выход» does once the answer has reached the asker (which then goes away),
            // so that an installer waiting on the files sees the program save and end.
            _reply(connection,
                   {command_line::kOk, QStringLiteral("Программа Vadezaru завершается.\n"), {}});
            connect(connection, &QObject::destroyed, &_session,
                    [session = &_session] { session->request_quit(); });
            return;
        }
        default:
            _reply(connection,
                   command_line::execute_on_store(command, _session.storage, _session.clock));
    }
}

void InstanceServer::_play(QObject* connection, const Command& command) {
    const auto checked = command_line::macro_to_play(command, _session.storage);
    if (const auto* refused = std::get_if<Outcome>(&checked)) {
        _reply(connection, *refused);
        return;
    }
    if (!_session.play_for_command(*std::get<const Macro*>(checked), command.speed, command.loops,
                                   command.between_ms, command.from_step - 1)) {
        _reply(connection, {command_line::kFailed,
                            {},
                            QStringLiteral("Программа сейчас записывает или воспроизводит; "
                                           "повторите команду позже.\n")});
        return;
    }
    // The run started here is the player's only one until it ends.
    QPointer<QObject> guarded(connection);
    auto* done = new QObject(this);
    connect(_session.player, &Player::finished, done,
            [this, guarded, done](bool ok, const QString& message) {
                if (guarded) {
                    QObject::disconnect(guarded, nullptr, done, nullptr);
                    _reply(guarded, command_line::outcome_of_run(ok, message));
                }
                done->deleteLater();
            });
    // A command that is given up (Ctrl+C) stops its run.
    connect(connection, &QObject::destroyed, done, [this] { _session.player->stop(); });
}

void InstanceServer::_reply(QObject* connection, const Outcome& outcome) {
    _transport->answer(connection, instance_line(outcome.to_json()));
}
