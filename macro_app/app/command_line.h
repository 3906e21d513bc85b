#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <variant>

#include "core/model.h"

class AppStorage;
class Clock;

namespace platform {
class InputBackend;
}

// The program's own options: --help, --version, --list, --play NAME [--speed S] [--loops N]
// [--between MS] [--from STEP], --export NAME FILE, --import FILE and --quit. A command runs
// through the instance that runs for this data folder when there is one, otherwise on its own,
// without a window.
namespace command_line {

struct Command {
    enum class Kind { window, help, version, list, play, export_macro, import_file, quit, bad };
    Kind kind = Kind::window;
    QString name;  // the macro of --play and --export
    QString file;  // --export and --import, absolute
    double speed = 1.0;
    int loops = 1;
    int between_ms = 0;
    int from_step = 1;  // counted from 1, as the overlay counts
    QString error;      // bad: what is wrong

    QJsonObject to_json() const;
    static Command from_json(const QJsonObject& object);
};

// What a command ends with: its exit code and the texts for standard output and error.
struct Outcome {
    int code = 0;
    QString out;
    QString err;

    QJsonObject to_json() const;
    static Outcome from_json(const QJsonObject& object);
};

// The exit codes.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;      // an error, or the run was stopped
inline constexpr int kBadRequest = 2;  // no macro of that name, or a wrong argument

// True when the arguments hold an option of the program's own (the window is not to start).
bool is_command(const QStringList& arguments);
// arguments[0] is the program. Qt's -display and its value are passed over: they say where,
// not what.
Command parse(const QStringList& arguments);
// The X display that Qt's -display (or --display) names, or the empty text.
QString display_option(const QStringList& arguments);
QString help_text();
// Arguments left after Qt took its own: the window does not start with them.
std::optional<Outcome> refuse_leftover(const QStringList& arguments);

// Holds the single-instance lock while the returned object lives; null when it is not held, with
// the reason in the text when the lock cannot be made at all (empty when another process holds
// it).
using LockTaker = std::function<std::shared_ptr<void>(QString*)>;

// The input backend, made when a command plays alone.
using BackendSource = std::function<platform::InputBackend&()>;

// Runs the command: through the running instance, or alone on the state file of the data folder.
// A command that writes the state holds the lock while it does.
Outcome run(const Command& command, const BackendSource& backend, Clock& clock,
            const LockTaker& take_lock);

// What List, Export and Import do to a store (saved when changed). Play is not one of them.
Outcome execute_on_store(const Command& command, AppStorage& storage, Clock& clock);
// The first macro of the command's name, checked against --from; or why it cannot play.
std::variant<Outcome, const Macro*> macro_to_play(const Command& command,
                                                  const AppStorage& storage);
// A run's end as an outcome: "Готово" is 0, a stop or an error 1 with the message.
Outcome outcome_of_run(bool ok, const QString& message);

// Prints the outcome and gives its code.
int finish(const Outcome& outcome);

}  // namespace command_line
