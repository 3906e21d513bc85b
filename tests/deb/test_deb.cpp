// The Debian package as a user meets it: installed with dpkg, started from its desktop entry on
// an X display, set to start with the session from the settings tab, ended from the
// notification area, then removed. The test changes the system it runs on: it waits for a lock
// of its own, so that two checkouts on one machine take turns, and removes what it installed,
// also after a failure and after a run that was killed halfway.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "../e2e/desktop.h"

using namespace desktop;

namespace {

const QString kPackage = QStringLiteral("vadezaru");
const QString kProgram = QStringLiteral("/usr/bin/vadezaru");
const QString kWindowName = QStringLiteral("автоматизация действий");
// Holds "installed" while the package that this test installed is on the system.
const QString kLockPath = QStringLiteral("/run/lock/vadezaru-deb-test.lock");

struct Result {
    int code = -1;
    QString out;
    QString err;
};

Result exec(const QString& program, const QStringList& args, int timeout_ms = 120000) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeout_ms);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// dpkg refuses at once while apt or another dpkg holds its lock; waits for its turn.
Result dpkg(const QStringList& args) {
    Result r;
    for (int attempt = 0; attempt < 300; ++attempt) {
        r = exec("dpkg", args);
        if (r.code == 0 || !r.err.contains("lock")) break;
        QTest::qWait(2000);
    }
    return r;
}

QString package_status() {
    return exec("dpkg-query", {"-W", "-f", "${db:Status-Status}", kPackage}).out;
}

// Every path under the system's folders whose name mentions the program.
QStringList traces() {
    QStringList roots;
    for (const char* root : {"/usr", "/etc", "/opt", "/var/lib", "/var/cache"})
        if (QFileInfo::exists(root)) roots << root;
    QStringList lines = exec("find", roots + QStringList{"-iname", "*vadezaru*"}).out.split('\n');
    lines.removeAll(QString());
    lines.sort();
    return lines;
}

}  // namespace

class DebPackage : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _home;
    QTemporaryDir _tmp;
    QProcessEnvironment _env;
    QProcess* _app = nullptr;
    int _lock_fd = -1;
    QStringList _files;
    QStringList _traces_before;

    QString deb() const {
        const QStringList found =
            QDir(VZ_DEB_DIR).entryList({QString("vadezaru_%1_*.deb").arg(VZ_DEB_VERSION)});
        return found.isEmpty() ? QString() : QDir(VZ_DEB_DIR).filePath(found.first());
    }

    void mark_installed(bool installed) {
        QVERIFY(ftruncate(_lock_fd, 0) == 0);
        if (installed) QVERIFY(pwrite(_lock_fd, "installed", 9, 0) == 9);
    }

    bool marked_installed() const {
        char text[9] = {};
        return pread(_lock_fd, text, sizeof text, 0) == 9 && !memcmp(text, "installed", 9);
    }

    void purge() {
        const Result r = dpkg({"--purge", kPackage});
        QVERIFY2(r.code == 0, qPrintable("dpkg --purge failed: " + r.err));
        mark_installed(false);
    }

    QString home_file(const QString& path) const { return _home.path() + "/" + path; }

private slots:
    void initTestCase() {
        if (geteuid() != 0)
            QSKIP(
                "Not run as root: installing the package with dpkg needs root, so the Debian "
                "package was built but neither installed nor started here.");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display to start the program on");
        QVERIFY2(!deb().isEmpty(),
                 "dpkg-buildpackage made no vadezaru_" VZ_DEB_VERSION "_<arch>.deb");
        QVERIFY(_home.isValid() && _tmp.isValid());
        // dpkg's triggers (man-db's among them) leave files in the temporary folder.
        qputenv("TMPDIR", QFile::encodeName(_tmp.path()));

        _lock_fd = open(QFile::encodeName(kLockPath).constData(), O_RDWR | O_CREAT, 0644);
        QVERIFY2(_lock_fd >= 0 && flock(_lock_fd, LOCK_EX) == 0,
                 "cannot take the lock that keeps two runs of this test apart");
        if (package_status() == "installed") {
            QVERIFY2(marked_installed(),
                     "vadezaru is installed on this machine, not by this test; the test would "
                     "replace and then remove it. Remove it first (dpkg -r vadezaru).");
            purge();  // left by a run that was killed before it could clean up
        }
        _traces_before = traces();

        _env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA", "APPDATA",
                                "DOVOZUVA_VUVUVUVE", "QT_QPA_PLATFORM"})
            _env.remove(var);
        // The single-instance lock lives in the temporary folder, which is now the test's own.
        _env.insert("HOME", _home.path());
        _env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
        _env.insert("QT_QPA_PLATFORM", "xcb");
    }

    void cleanupTestCase() {
        if (_app && _app->state() != QProcess::NotRunning) {
            _app->kill();
            _app->waitForFinished(5000);
        }
        if (_lock_fd >= 0) {
            if (marked_installed()) purge();
            close(_lock_fd);
        }
    }

    void install() {
        mark_installed(true);
        const Result r = dpkg({"-i", deb()});
        QVERIFY2(r.code == 0, qPrintable("dpkg -i failed: " + r.err));
        QCOMPARE(package_status(), QStringLiteral("installed"));
        QCOMPARE(exec("dpkg-query", {"-W", "-f", "${Version}", kPackage}).out,
                 QStringLiteral(VZ_DEB_VERSION));

        _files = exec("dpkg", {"-L", kPackage}).out.split('\n');
        QStringList expected{kProgram,
                             "/usr/share/applications/vadezaru.desktop",
                             "/usr/share/metainfo/" VZ_APP_ID ".metainfo.xml",
                             "/usr/share/man/man1/vadezaru.1.gz",
                             "/usr/share/doc/vadezaru/copyright",
                             "/usr/share/doc/vadezaru/changelog.gz",
                             "/usr/share/doc/vadezaru/README.md.gz"};
        for (int size : {16, 22, 24, 32, 48, 64, 96, 128, 256})
            expected << QString("/usr/share/icons/hicolor/%1x%1/apps/vadezaru.png").arg(size);
        for (const QString& path : expected)
            QVERIFY2(_files.contains(path) && QFileInfo(path).isFile(),
                     qPrintable("the package did not install " + path));
        QVERIFY(QFileInfo(kProgram).isExecutable());
    }

    // The package's autopkgtest, as autopkgtest runs it on the installed package: the command
    // line without a window or a display.
    void autopkgtest_runs_the_command_line() {
        QProcess test;
        QProcessEnvironment env = _env;
        env.remove("DISPLAY");
        env.insert("AUTOPKGTEST_TMP", _tmp.path());
        test.setProcessEnvironment(env);
        test.setProcessChannelMode(QProcess::MergedChannels);
        test.start(VZ_AUTOPKGTEST, QStringList());
        QVERIFY(test.waitForFinished(60000));
        const QString out = QString::fromUtf8(test.readAll());
        QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0,
                 qPrintable("debian/tests/command-line failed:\n" + out));
    }

    void first_start_from_the_desktop_entry() {
        QFile entry("/usr/share/applications/vadezaru.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QStringList exec_line;
        for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
            if (line.startsWith("Exec=")) exec_line = line.mid(5).split(' ', Qt::SkipEmptyParts);
        QVERIFY2(!exec_line.isEmpty(), "the desktop entry has no Exec line");
        // A launcher finds the command on the PATH and drops field codes such as %f.
        const QString program =
            QStandardPaths::findExecutable(exec_line.takeFirst(), _env.value("PATH").split(':'));
        QCOMPARE(program, kProgram);
        exec_line.removeIf([](const QString& arg) { return arg.startsWith('%'); });

        _app = new QProcess(this);
        _app->setProcessEnvironment(_env);
        _app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _app->start(program, exec_line);
        QVERIFY2(_app->waitForStarted(), "the Exec line of the desktop entry did not start");
        QVERIFY2(!wait_window(_app->processId(), kWindowName, 20000).isEmpty(),
                 "the installed program was started, but its window never appeared");
        QCOMPARE(QFileInfo(QString("/proc/%1/exe").arg(_app->processId())).symLinkTarget(),
                 kProgram);
        QVERIFY2(QFile::exists(home_file(".local/share/Vadezaru/data/state.json")),
                 "the first start wrote no state.json into the per-user data folder");
    }

    void autostart_names_the_installed_program() {
        QVERIFY(_app && _app->state() == QProcess::Running);
        const qint64 pid = _app->processId();
        const auto layout = control_layout(VZ_LAYOUT, _env, home_file("probe"));
        QVERIFY2(layout.contains("chk_autostart"), "the layout probe told no controls");
        const QString window = find_window(pid, kWindowName);
        xdotool({"windowactivate", "--sync", window});
        const QPoint origin = window_origin(window);
        click_at(origin + layout["tab_settings"]);
        click_at(origin + layout["chk_autostart"]);
        click_at(origin + layout["btn_save_settings"]);
        QVERIFY2(confirm(pid, "^Настройки$"), "saving the settings showed no «Сохранено.» box");

        QFile entry(home_file(".config/autostart/Vadezaru.desktop"));
        QVERIFY2(entry.open(QIODevice::ReadOnly), "the settings tab wrote no autostart entry");
        const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
        QVERIFY2(lines.contains("Exec=\"" + kProgram + "\""),
                 qPrintable("the autostart entry does not start " + kProgram + ":\n" +
                            lines.join('\n')));
    }

    void exit_from_the_notification_area() {
        QVERIFY(_app && _app->state() == QProcess::Running);
        exit_from_tray(_app->processId());
        QVERIFY2(_app->waitForFinished(10000),
                 "«Выход» in the icon's menu did not end the program");
        QCOMPARE(_app->exitCode(), 0);
    }

    void remove_leaves_nothing_behind() {
        QVERIFY2(marked_installed(), "the package was not installed");
        purge();
        QVERIFY(package_status().isEmpty() || package_status() == "not-installed");
        for (const QString& path : _files) {
            if (path.isEmpty() || path == "/." || !QFileInfo::exists(path)) continue;
            // Folders such as /usr/share/man/man1 stay because other packages own them too.
            QVERIFY2(QFileInfo(path).isDir() && exec("dpkg-query", {"-S", path}).code == 0,
                     qPrintable("removing the package left " + path));
        }
        QCOMPARE(traces(), _traces_before);
        // What the user made stays theirs.
        QVERIFY(QFile::exists(home_file(".local/share/Vadezaru/data/state.json")));
    }
};

QTEST_GUILESS_MAIN(DebPackage)
#include "test_deb.moc"
