// The command line comes from the user and the command channel's lines from another process: no
// input may crash the parser or the wire reader, every refusal says why, and what one side writes
// the other reads back unchanged.

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "app/command_line.h"

namespace {

using command_line::Command;
using command_line::Outcome;

void check(bool condition) {
    if (!condition) std::abort();
}

bool same(const Command& a, const Command& b) {
    return a.kind == b.kind && a.name == b.name && a.file == b.file && a.speed == b.speed &&
           a.loops == b.loops && a.between_ms == b.between_ms && a.from_step == b.from_step;
}

// What a command sent over the channel must look like, whatever the sender wrote.
void check_sent(const Command& command) {
    if (command.kind == Command::Kind::bad) {
        check(!command.error.isEmpty());
        return;
    }
    check(command.kind >= Command::Kind::list && command.kind <= Command::Kind::quit);
    check(command.speed > 0 && command.loops >= 1 && command.between_ms >= 0 &&
          command.from_step >= 1);
    check(same(Command::from_json(command.to_json()), command));
}

// Arguments as the shell gives them: the input split at its zero bytes.
void fuzz_arguments(const QByteArray& input) {
    QStringList arguments{QStringLiteral("vadezaru")};
    for (const QByteArray& part : input.split('\0')) arguments << QString::fromUtf8(part);
    if (!command_line::is_command(arguments)) return;
    const Command command = command_line::parse(arguments);
    check(command.kind != Command::Kind::window);
    check(command.kind == Command::Kind::bad ? !command.error.isEmpty() : command.error.isEmpty());
    if (command.kind >= Command::Kind::list && command.kind <= Command::Kind::quit)
        check_sent(command);
}

// One line of the channel, read by the running program (a command) or by the client (an outcome).
void fuzz_line(const QByteArray& line) {
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    check_sent(Command::from_json(object));
    const Outcome outcome = Outcome::from_json(object);
    const Outcome again = Outcome::from_json(outcome.to_json());
    check(again.code == outcome.code && again.out == outcome.out && again.err == outcome.err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the reader, so that one corpus serves both.
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1)
        fuzz_line(input);
    else
        fuzz_arguments(input);
    return 0;
}
