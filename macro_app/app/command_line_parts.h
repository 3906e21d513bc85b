#pragma once

// What the files of the command line share among themselves; not for other callers.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include "command_line.h"

namespace command_line {

// The toolbar's ranges, so that a command plays nothing the window could not.
inline constexpr double kMinSpeed = 0.2;
inline constexpr double kMaxSpeed = 5.0;
inline constexpr int kMaxLoops = 9999;
inline constexpr int kMaxBetweenMs = 3'600'000;

// An option that takes a value, named `value` in the help.
inline QCommandLineOption valued(const char* name, const char* description, const char* value) {
    return {QString::fromLatin1(name), QString::fromUtf8(description), QString::fromUtf8(value)};
}

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("показать эту справку")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("показать версию программы")};
    QCommandLineOption list{QStringLiteral("list"),
                            QStringLiteral("вывести имена сценариев, по одному в строке")};
    QCommandLineOption play = valued("play", "воспроизвести первый сценарий с этим именем", "имя");
    QCommandLineOption speed = valued("speed", "скорость воспроизведения, от 0,2 до 5 (1)", "S");
    QCommandLineOption loops = valued("loops", "число повторов, от 1 до 9999 (1)", "N");
    QCommandLineOption between =
        valued("between", "пауза между повторами в миллисекундах, от 0 до 3600000 (0)", "мс");
    QCommandLineOption from = valued("from", "начать с шага с этим номером, считая с 1 (1)", "шаг");
    QCommandLineOption export_macro =
        valued("export", "записать первый сценарий с этим именем в файл", "имя");
    QCommandLineOption import_file =
        valued("import", "добавить сценарий из файла в начало списка", "файл");
    QCommandLineOption quit{QStringLiteral("quit"),
                            QStringLiteral("завершить запущенную программу, как «Выход» "
                                           "(она сначала сохраняет данные)")};

    QList<const QCommandLineOption*> all() const {
        return {&help,    &version, &list,         &play,        &speed, &loops,
                &between, &from,    &export_macro, &import_file, &quit};
    }
};

// A command that cannot run, with what is wrong.
Command bad(const QString& error);
// The outcome of a wrong command: the error and where the help is.
Outcome refusal(const QString& error);
// The arguments without Qt's -display and its value.
QStringList without_display(const QStringList& arguments);

// Runs the command on its own, on the state file of the data folder. `holds_lock`: the command
// may write the state (an unreadable file is then set aside, as the window does at its start); a
// command without it only reads.
Outcome run_alone(const Command& command, const BackendSource& backend, Clock& clock,
                  bool holds_lock);

}  // namespace command_line
