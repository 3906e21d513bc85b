// Commands through a named pipe of the user's (Windows): the pipe's threads hand each request to
// the owner's thread and the answer back.
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "instance_transport.h"
#include "platform/command_pipe.h"

using Connection = platform::CommandPipeServer::Connection;

std::optional<QByteArray> instance_exchange(const QString& name, const QByteArray& request) {
    const std::optional<std::string> answer =
        platform::ask_command_pipe(name.toStdString(), request.toStdString());
    if (!answer) return std::nullopt;
    return QByteArray::fromStdString(*answer);
}

struct InstanceTransport::Private {
    QObject& owner;
    Request request;
    // On the owner's thread only.
    QHash<Connection, QPointer<QObject>> connections;
    QHash<QObject*, Connection> ids;
    platform::CommandPipeServer pipe;

    QObject* take(Connection id) {
        QObject* connection = connections.take(id);
        ids.remove(connection);
        return connection;
    }
};

InstanceTransport::InstanceTransport(QObject& owner, Request request)
    : _d(new Private{owner, std::move(request), {}, {}, {}}) {}

// The pipe's threads have ended before the rest goes; what they handed over and the owner has
// not yet taken is dropped with the owner.
InstanceTransport::~InstanceTransport() = default;

bool InstanceTransport::listen(const QString& name, QString* error) {
    Private* d = _d.get();
    platform::CommandPipeServer::Handlers handlers;
    handlers.request = [d](Connection id, std::string line) {
        QMetaObject::invokeMethod(
            &d->owner,
            [d, id, line = QByteArray::fromStdString(line)] {
                auto* connection = new QObject(&d->owner);
                d->connections.insert(id, connection);
                d->ids.insert(connection, id);
                d->request(connection, line);
            },
            Qt::QueuedConnection);
    };
    handlers.gone = [d](Connection id) {
        QMetaObject::invokeMethod(
            &d->owner, [d, id] { delete d->take(id); }, Qt::QueuedConnection);
    };
    std::string why;
    if (d->pipe.listen(name.toStdString(), std::move(handlers), &why)) return true;
    if (error) *error = QString::fromStdString(why);
    return false;
}

void InstanceTransport::answer(QObject* connection, const QByteArray& line) {
    const auto found = _d->ids.constFind(connection);
    if (found == _d->ids.cend()) return;
    const Connection id = *found;
    _d->pipe.answer(id, line.toStdString());
    _d->take(id)->deleteLater();
}
