/*
 * Carries one command from a second process to the running instance and one outcome back, each as
 * a single line of JSON over a local socket. Both sides derive the socket's name from the data
 * folder. The asking side blocks in its own event loop until a line, an error or a disconnection
 * arrives. The serving side checks the peer, takes one line, then either works on the window's
 * storage and replies at once, or starts the player and replies when the run finishes.
 */
#include "instance_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include "core/player.h"
#include "core/storage.h"
#include "main_window.h"
#include "platform/peer.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

using command_line::Command;
using command_line::Outcome;

// A Unix socket's path must fit in sun_path (108 bytes with its terminating zero).
constexpr qsizetype kMaxSocketPath = 100;

// Compact JSON has no raw line breaks, since those inside strings are escaped, so the added '\n'
// can only mean the end of the message.
QByteArray line_of(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Reads one line from the socket as it arrives; calls `done` with it.
template <typename Done>
void on_line(QLocalSocket* socket, QObject* context, Done done) {
    QObject::connect(socket, &QLocalSocket::readyRead, context, [socket, done] {
        // readyRead may come with half a line. The bytes then stay buffered in the socket and the
        // next readyRead tries again.
        if (!socket->canReadLine()) return;
        done(socket->readLine());
    });
}

}  // namespace

QString instance_channel_name(const QString& data_folder) {
    // The path is made absolute before hashing, so a relative and an absolute spelling of one
    // folder give the same key. Sixteen hex digits keep 8 of the hash's 32 bytes, which keeps the
    // name short.
    const QByteArray key = QCryptographicHash::hash(QDir(data_folder).absolutePath().toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
#ifdef Q_OS_WIN
    // A pipe name; the pipe is made for the user alone.
    return QStringLiteral("vadezaru-") + QString::fromLatin1(key);
#else
    const QString in_data = QDir(data_folder).filePath(QStringLiteral("instance.socket"));
    // The limit counts encoded bytes, not characters: in UTF-8 a Cyrillic letter takes two, so a
    // folder path of 60 such letters is already too long.
    if (QFile::encodeName(in_data).size() <= kMaxSocketPath) return in_data;
    // The runtime folder is the user's own (0700); /tmp with the user's number otherwise.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || QDir::isRelativePath(runtime)) runtime = QStringLiteral("/tmp");
    return QDir(runtime).filePath(
        QStringLiteral("vadezaru-%1-%2.socket").arg(getuid()).arg(QString::fromLatin1(key)));
#endif
}

std::optional<Outcome> ask_running_instance(const QString& name, const Command& command) {
    QLocalSocket socket;
    std::optional<Outcome> answer;
    bool connected = false;
    QEventLoop loop;
    // The handlers are connected before connectToServer, because a local connection can succeed or
    // fail inside that call and its signals would otherwise be missed.
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
        connected = true;
        socket.write(line_of(command.to_json()));
    });
    on_line(&socket, &loop, [&](const QByteArray& line) {
        answer = Outcome::from_json(QJsonDocument::fromJson(line).object());
        loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] { loop.quit(); });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] { loop.quit(); });
    socket.connectToServer(name);
    // An immediate failure has already called quit(), which does nothing to a loop that isn't
    // running yet; exec() would then wait with no signal left to end it.
    if (socket.state() == QLocalSocket::UnconnectedState) return std::nullopt;
    loop.exec();
    // The order of these tests matters: an answer counts even if the connection has closed since.
    // Without one, `connected` separates "nobody listens" (nullopt) from an instance that went
    // away in the middle of the command.
    if (answer) return answer;
    if (!connected) return std::nullopt;
    return Outcome{command_line::kFailed,
                   {},
                   QStringLiteral("Программа Vadezaru завершилась, не выполнив команду.\n")};
}

InstanceServer::InstanceServer(MainWindow& window, QObject* parent)
    : QObject(parent), _window(window), _server(new QLocalServer(this)) {
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &InstanceServer::_on_new_connection);
}

InstanceServer::~InstanceServer() {
    _server->close();
}

bool InstanceServer::listen(const QString& name, QString* error) {
    // Only the lock's holder listens, so a socket left by an instance that crashed is stale.
    QLocalServer::removeServer(name);
    if (_server->listen(name)) return true;
    if (error) *error = _server->errorString();
    return false;
}

void InstanceServer::_on_new_connection() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The deletion on disconnect is set up before this check, so that a refused socket is
        // freed too.
        if (!platform::socket_peer_is_this_user(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        on_line(socket, socket,
                [this, socket](const QByteArray& line) { _on_request(socket, line); });
    }
}

void InstanceServer::_on_request(QLocalSocket* socket, const QByteArray& line) {
    // One command per connection.
    disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
    const Command command = Command::from_json(QJsonDocument::fromJson(line).object());
    switch (command.kind) {
        case Command::Kind::play:
            _play(socket, command);
            return;
        case Command::Kind::import_file: {
            const Outcome outcome =
                command_line::execute_on_store(command, _window.storage, _window.clock);
            // The list shows the new macro at once; the user's selection stays.
            const Id current = _window._current_macro_id;
            _window._reload_macro_list();
            _window._select_macro(current);
            // The import goes on top of the list, and undo takes it back as the window's would.
            if (outcome.code == command_line::kOk && !_window.storage.macros.isEmpty())
                _window._push_macro_put_in(_window.storage.macros.first().id,
                                           QStringLiteral("Импорт"));
            _reply(socket, outcome);
            return;
        }
        default:
            // The remaining kinds run to their end inside this call, so the reply can follow
            // directly.
            _reply(socket, command_line::execute_on_store(command, _window.storage, _window.clock));
    }
}

void InstanceServer::_play(QLocalSocket* socket, const Command& command) {
    const auto checked = command_line::macro_to_play(command, _window.storage);
    if (const auto* refused = std::get_if<Outcome>(&checked)) {
        _reply(socket, *refused);
        return;
    }
    // The command's step number is lowered by one for the window: from_step 1 is passed as 0,
    // from_step 4 as 3.
    if (!_window._play_for_command(*std::get<const Macro*>(checked), command.speed, command.loops,
                                   command.between_ms, command.from_step - 1)) {
        _reply(socket, {command_line::kFailed,
                        {},
                        QStringLiteral("Программа сейчас записывает или воспроизводит; "
                                       "повторите команду позже.\n")});
        return;
    }
    // The run started here is the player's only one until it ends.
    QPointer<QLocalSocket> guarded(socket);
    // This object is the context of both connections below, so deleting it drops them together and
    // a later run can't answer this command. As a child of the server it also goes away with it.
    // The socket may be deleted before the run ends, hence the QPointer.
    auto* done = new QObject(this);
    connect(_window.player, &Player::finished, done, [guarded, done](bool ok, const QString& m) {
        if (guarded) {
            // This must come before the reply: _reply closes the socket, and its disconnected
            // signal would otherwise call stop() on the player for a run that has already
            // finished.
            QObject::disconnect(guarded, nullptr, done, nullptr);
            _reply(guarded, command_line::outcome_of_run(ok, m));
        }
        done->deleteLater();
    });
    // A command that is given up (Ctrl+C) stops its run.
    connect(socket, &QLocalSocket::disconnected, done, [this] { _window.player->stop(); });
}

void InstanceServer::_reply(QLocalSocket* socket, const Outcome& outcome) {
    socket->write(line_of(outcome.to_json()));
    // disconnectFromServer lets pending bytes go out before it closes; abort() here could lose the
    // reply.
    socket->disconnectFromServer();
}
