// Commands through local (Unix) sockets: each line ends with a line break. The program accepts
// its clients itself, so that running out of file descriptors only delays them (Qt's server
// stops listening for good then), and it bounds how many are served at once and how long a line
// may grow.
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <string>
#include <utility>

#include "instance_transport.h"
#include "platform/peer.h"

namespace {

// Clients served at once (a --play holds its connection while it runs); others are turned away.
constexpr int kMaxClients = 32;
// The longest request line: a command's longest name and path, escaped, fit many times over.
constexpr qint64 kMaxLineBytes = 1 << 20;
// How long a listener without descriptors left waits before it accepts again.
constexpr int kNoDescriptorRetryMs = 100;

// Reads one line from the socket as it arrives; calls `done` with it, without its line break.
template <typename Done>
void on_line(QLocalSocket* socket, QObject* context, Done done) {
    QObject::connect(socket, &QLocalSocket::readyRead, context, [socket, done = std::move(done)] {
        if (!socket->canReadLine()) return;
        done(socket->readLine().chopped(1));
    });
}

QByteArray refusal_line(const QString& text) {
    return instance_line(command_line::Outcome{command_line::kFailed, {}, text}.to_json());
}

}  // namespace

std::optional<QByteArray> instance_exchange(const QString& name, const QByteArray& request) {
    QLocalSocket socket;
    std::optional<QByteArray> answer;
    bool connected = false;
    bool foreign = false;
    QEventLoop loop;
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] {
        connected = true;
        // Whoever made the socket is asked nothing unless it runs as this user.
        if (!platform::socket_peer_is_this_user(socket.socketDescriptor())) {
            foreign = true;
            socket.abort();
            loop.quit();
            return;
        }
        socket.write(request + '\n');
    });
    on_line(&socket, &loop, [&](const QByteArray& line) {
        answer = line;
        loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] { loop.quit(); });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] { loop.quit(); });
    socket.connectToServer(name);
    if (!foreign && socket.state() != QLocalSocket::UnconnectedState) loop.exec();
    if (foreign)
        return refusal_line(
            QStringLiteral("Сокет «%1» открыт процессом другого пользователя; команда ему не "
                           "отправлена.\n")
                .arg(name));
    if (answer) return answer;
    if (!connected) return std::nullopt;
    return QByteArray();
}

struct InstanceTransport::Private {
    Private(QObject& o, Request r) : owner(o), request(std::move(r)) {}

    QObject& owner;
    Request request;
    std::string path;
    int listener = -1;
    int clients = 0;
    std::deque<int> turned_away;  // answered that the program is busy, oldest first
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer retry;
    // The connections; declared last, so that they go first.
    std::unique_ptr<QObject> connections = std::make_unique<QObject>();

    ~Private() {
        for (const int fd : turned_away) platform::close_local_socket(fd);
        connections.reset();
        notifier.reset();
        if (listener >= 0) platform::stop_local_socket(listener, path);
    }

    void accept_waiting() {
        for (;;) {
            const platform::Accepted accepted = platform::accept_local_client(listener);
            if (accepted.kind == platform::Accepted::Kind::no_descriptor) {
                // The clients wait in the queue.
                notifier->setEnabled(false);
                retry.start();
            }
            if (accepted.kind != platform::Accepted::Kind::client) return;
            const int fd = accepted.descriptor;
            if (!platform::socket_peer_is_this_user(fd)) {
                platform::close_local_socket(fd);
            } else if (clients >= kMaxClients) {
                const QByteArray busy =
                    refusal_line(QStringLiteral("Программа Vadezaru уже выполняет %1 команды "
                                                "сразу; повторите команду позже.\n")
                                     .arg(kMaxClients)) +
                    '\n';
                // The connection stays open for reading a while.
                platform::answer_and_hang_up(fd, busy.toStdString());
                turned_away.push_back(fd);
                if (turned_away.size() > size_t(kMaxClients)) {
                    platform::close_local_socket(turned_away.front());
                    turned_away.pop_front();
                }
            } else {
                serve(fd);
            }
        }
    }

    void serve(int fd) {
        auto* socket = new QLocalSocket(connections.get());
        if (!socket->setSocketDescriptor(fd)) {
            platform::close_local_socket(fd);
            delete socket;
            return;
        }
        ++clients;
        QObject::connect(socket, &QObject::destroyed, notifier.get(), [this] { --clients; });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        socket->setReadBufferSize(kMaxLineBytes + 1);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                // A line past the bound ends its connection, and what it held is freed.
                if (socket->bytesAvailable() > kMaxLineBytes) socket->abort();
                return;
            }
            // One command per connection.
            QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
            request(socket, socket->readLine().chopped(1));
        });
    }
};

InstanceTransport::InstanceTransport(QObject& owner, Request request)
    : _d(std::make_unique<Private>(owner, std::move(request))) {
    _d->retry.setSingleShot(true);
    _d->retry.setInterval(kNoDescriptorRetryMs);
    Private* d = _d.get();
    QObject::connect(&_d->retry, &QTimer::timeout, &owner, [d] {
        if (d->notifier) d->notifier->setEnabled(true);
    });
}

InstanceTransport::~InstanceTransport() = default;

bool InstanceTransport::listen(const QString& name, QString* error) {
    const std::string path = QFile::encodeName(name).toStdString();
    std::string reason;
    const int fd = platform::listen_local_socket(path, &reason);
    if (fd < 0) {
        if (error) *error = QString::fromStdString(reason);
        return false;
    }
    Private* d = _d.get();
    d->path = path;
    d->listener = fd;
    d->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, &d->owner,
                     [d] { d->accept_waiting(); });
    return true;
}

void InstanceTransport::answer(QObject* connection, const QByteArray& line) {
    auto* socket = static_cast<QLocalSocket*>(connection);
    socket->write(line + '\n');
    socket->disconnectFromServer();
}
