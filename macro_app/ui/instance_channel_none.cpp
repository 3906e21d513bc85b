// For a Qt built without its network module (the Windows build's, for now): no instance answers
// commands, so a command runs alone, and one that writes the state waits for the lock.
#include "core/util.h"
#include "instance_channel.h"

QString instance_channel_name(const QString& data_folder) {
    return data_folder;
}

std::optional<command_line::Outcome> ask_running_instance(const QString&,
                                                          const command_line::Command&) {
    return std::nullopt;
}

InstanceServer::InstanceServer(MainWindow& window, QObject* parent)
    : QObject(parent), _window(window) {}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString&, QString* error) {
    if (error) *error = QStringLiteral("в этой сборке команды не доходят до запущенной программы");
    return false;
}
