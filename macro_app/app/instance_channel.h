#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "command_line.h"

class AppSession;
class InstanceTransport;

// The channel through which commands reach the instance that runs for a data folder, and only
// from the user who runs it. A local socket that lies in the user's private data folder (or a
// private folder in /tmp when that path is too long), is made for the user alone, and turns away a
// peer of another user, as a client turns away a server of another user; on Windows a named pipe of
// the user's alone, for this machine only.

// The channel's name for a data folder; empty, with the reason in `error`, when the private
// folder it needs is not the user's.
QString instance_channel_name(const QString& data_folder, QString* error = nullptr);

// The running instance's answer, or nullopt when no instance listens. Waits until the command
// has ended there.
std::optional<command_line::Outcome> ask_running_instance(const QString& name,
                                                          const command_line::Command& command);

// Answers commands in the running instance, on its session. Made by the holder of the
// single-instance lock only.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(AppSession& session, QObject* parent = nullptr);
    ~InstanceServer() override;
    // Starts listening; false (with the reason in `error`) when the channel cannot be made.
    bool listen(const QString& name, QString* error = nullptr);

private:
    void _on_request(QObject* connection, const QByteArray& line);
    void _play(QObject* connection, const command_line::Command& command);
    void _reply(QObject* connection, const command_line::Outcome& outcome);

    AppSession& _session;
    std::unique_ptr<InstanceTransport> _transport;
};
