#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "command_line.h"

class MainWindow;
class QLocalServer;
class QLocalSocket;

// The local socket through which commands reach the instance that runs for a data folder. Only
// the user who runs the instance can connect: the socket lies in the user's private data folder
// (or a private runtime folder when that path is too long), is made for the user alone, and a
// peer of another user is turned away.

// The socket's name for a data folder.
QString instance_channel_name(const QString& data_folder);

// The running instance's answer, or nullopt when no instance listens. Waits (in an event loop)
// until the command has ended there.
std::optional<command_line::Outcome> ask_running_instance(const QString& name,
                                                          const command_line::Command& command);

// Answers commands in the running instance, for its window. Made by the holder of the
// single-instance lock only.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(MainWindow& window, QObject* parent = nullptr);
    ~InstanceServer() override;
    // Starts listening; false (with the reason in `error`) when the socket cannot be made.
    bool listen(const QString& name, QString* error = nullptr);

private:
    void _on_new_connection();
    void _on_request(QLocalSocket* socket, const QByteArray& line);
    void _play(QLocalSocket* socket, const command_line::Command& command);
    static void _reply(QLocalSocket* socket, const command_line::Outcome& outcome);

    MainWindow& _window;
    QLocalServer* _server = nullptr;
};
