// Kills during saves: a second process saves a state of 20 000 steps over and over and is killed
// with SIGKILL at a random moment, many times. Every time the state file must read back whole
// (the old state or the new one, never a part), and the next start must remove the temporary
// files that the kills left.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "core/format/json_reader.h"
#include "core/storage.h"

namespace {

constexpr int kSteps = 20'000;

// The saving process: loads the state and saves it without end, a new name each time.
int saver(const QString& path) {
    AppStorage storage(path);
    storage.load();
    std::printf("ready\n");
    std::fflush(stdout);
    for (int n = 0;; ++n) {
        storage.macros[0].name = QStringLiteral("Сохранение %1").arg(n);
        storage.save();
    }
}

bool whole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const auto doc = read_json_text(file.readAll());
    return doc && doc->is_object() && (*doc)["macros"].size() == 1 &&
           (*doc)["macros"][0]["steps"].size() == size_t(kSteps);
}

int leftovers(const QString& dir) {
    return int(
        QDir(dir).entryList({QStringLiteral("state.json.*")}, QDir::Files | QDir::Hidden).size());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--saver")
        return saver(QString::fromLocal8Bit(argv[2]));
    const int kills = argc > 1 ? QByteArray(argv[1]).toInt() : 300;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    {
        AppStorage storage(path);
        Macro macro;
        for (int i = 0; i < kSteps; ++i) {
            Step step;
            step.type = StepType::MOUSE_MOVE;
            step.params = {{"x", i % 1700}, {"y", i % 800}};
            macro.steps.append(std::move(step));
        }
        storage.macros = {macro};
        if (!storage.save()) return 1;
    }

    int broken = 0;
    int left_by_kills = 0;
    for (int i = 0; i < kills; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--saver"), path});
        if (!p.waitForReadyRead(30'000)) return 1;
        QThread::usleep(QRandomGenerator::global()->bounded(1000, 60'000));
        p.kill();
        p.waitForFinished();
        if (!whole(path)) ++broken;
        left_by_kills = std::max(left_by_kills, leftovers(dir.path()));
    }
    AppStorage next_start(path);
    next_start.load();
    std::printf(
        "kill -9 during saves of %d steps: %d kills, partial or unreadable state files: %d\n",
        kSteps, kills, broken);
    std::printf("  temporary files a kill left (most at once): %d, left after the next start: %d\n",
                left_by_kills, leftovers(dir.path()));
    std::fflush(stdout);
    return broken == 0 ? 0 : 1;
}
