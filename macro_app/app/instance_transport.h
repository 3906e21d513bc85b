#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

#include "command_line.h"

class QObject;

// How request lines reach the running instance and its answers come back: Qt's local sockets, or
// a named pipe on Windows. One line each way per connection; the lines carry no line break here.

// The line of a request or an answer.
QByteArray instance_line(const QJsonObject& object);
// The outcome in the running instance's answer; an empty answer means the instance ended first.
command_line::Outcome instance_answer(const QByteArray& line);
// The answer line to a request, or nothing when no instance listens under `name` (an empty line
// when one took the request and ended without answering).
std::optional<QByteArray> instance_exchange(const QString& name, const QByteArray& request);

class InstanceTransport {
public:
    // A request on `connection`: an object of the owner's thread that lives while its client
    // waits, deleted when the client goes away or has its answer.
    using Request = std::function<void(QObject* connection, const QByteArray& line)>;

    InstanceTransport(QObject& owner, Request request);
    ~InstanceTransport();

    // False, with the reason in `error`, when the channel cannot be made.
    bool listen(const QString& name, QString* error);
    // Sends the answer line and ends the connection.
    void answer(QObject* connection, const QByteArray& line);

private:
    struct Private;
    std::unique_ptr<Private> _d;
};
