// Commands through Qt's local sockets (Unix sockets): each line ends with a line break.
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>

#include "instance_transport.h"
#include "platform/peer.h"

namespace {

// Reads one line from the socket as it arrives; calls `done` with it, without its line break.
template <typename Done>
void on_line(QLocalSocket* socket, QObject* context, Done done) {
    QObject::connect(socket, &QLocalSocket::readyRead, context, [socket, done] {
        // A line may arrive in pieces; until its '\n' is there, nothing is read and the next
        // readyRead looks again.
        if (!socket->canReadLine()) return;
        // Drops the '\n' only: "abc\n" is passed on as "abc".
        done(socket->readLine().chopped(1));
    });
}

}  // namespace

// Returns nullopt when no connection was made, and an empty array when the connection ended
// without an answer. The request must hold no '\n' of its own, since the receiver takes just the
// first line.
std::optional<QByteArray> instance_exchange(const QString& name, const QByteArray& request) {
    QLocalSocket socket;
    std::optional<QByteArray> answer;
    bool connected = false;
    QEventLoop loop;
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
        connected = true;
        socket.write(request + '\n');
    });
    on_line(&socket, &loop, [&](const QByteArray& line) {
        answer = line;
        loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] { loop.quit(); });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] { loop.quit(); });
    socket.connectToServer(name);
    // Tested before exec(), because a quit() from a failure inside connectToServer is lost on a
    // loop that hasn't started.
    if (socket.state() == QLocalSocket::UnconnectedState) return std::nullopt;
    loop.exec();
    if (answer) return answer;
    if (!connected) return std::nullopt;
    return QByteArray();
}

struct InstanceTransport::Private {
    QLocalServer server;
};

InstanceTransport::InstanceTransport(QObject& owner, Request request)
    : _d(std::make_unique<Private>()) {
    _d->server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer* server = &_d->server;
    // With `owner` as the context, requests stop being delivered once the owner is destroyed. The
    // callback is copied into the handlers, so it needn't outlive the constructor's argument.
    QObject::connect(server, &QLocalServer::newConnection, &owner, [server, request] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!platform::socket_peer_is_this_user(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            on_line(socket, socket, [socket, request](const QByteArray& line) {
                // One command per connection.
                QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
                // The socket goes out as a plain QObject and comes back through answer(), which
                // may be called later than this callback.
                request(socket, line);
            });
        }
    });
}

InstanceTransport::~InstanceTransport() {
    _d->server.close();
}

bool InstanceTransport::listen(const QString& name, QString* error) {
    // Only the lock's holder listens, so a socket left by an instance that crashed is stale.
    QLocalServer::removeServer(name);
    if (_d->server.listen(name)) return true;
    if (error) *error = _d->server.errorString();
    return false;
}

void InstanceTransport::answer(QObject* connection, const QByteArray& line) {
    // The cast is unchecked, so `connection` must be the object given to the request callback. It
    // must also still exist: the socket deletes itself after disconnecting, so a caller that
    // answers later has to track its lifetime.
    auto* socket = static_cast<QLocalSocket*>(connection);
    socket->write(line + '\n');
    socket->disconnectFromServer();
}
