/*
 * Checks how platform::set_autostart writes and removes an XDG autostart entry, by reading back
 * the resulting files. Each test function, and each data row, starts with a new temporary home
 * that the environment variables point to, so the user's own autostart folder is not touched. The
 * helpers wrap the call with a fixed name and build the expected text of the entry, which is
 * compared whole.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/autostart.h"

namespace {

// The marker keeps a file that cannot be opened distinct from an empty one when texts are
// compared.
QString read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

// `exec` must come already quoted and escaped; it is inserted as it is.
QString entry(const QString& exec) {
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Vadezaru\nExec=") + exec +
           QStringLiteral("\nTerminal=false\n");
}

bool enable(const QString& exe, std::string* error = nullptr) {
    return platform::set_autostart(true, "Vadezaru", exe.toStdString(), error);
}

// The path here need not match the one enabled: a test below enables /opt/v and expects this call
// to remove that entry.
bool disable(std::string* error = nullptr) {
    return platform::set_autostart(false, "Vadezaru", "/opt/vadezaru/vadezaru", error);
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type; -1, which
// equals no mode, means that stat failed.
int mode_of(const QString& path) {
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

class TestAutostartXdg : public QObject {
    Q_OBJECT

private slots:
    void init() {
        _home = std::make_unique<QTemporaryDir>();
        QVERIFY(_home->isValid());
        // Only the path is set: the folder is not created, so that enabling has to make it.
        _config = _home->filePath(QStringLiteral("config"));
        qputenv("HOME", QFile::encodeName(_home->path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_config));
    }

    void cleanup() {
        qunsetenv("XDG_CONFIG_HOME");
        _home.reset();
    }

    // Exec holds the path as one quoted argument, escaped by the desktop entry rules.
    void exec_quotes_the_path_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/vadezaru/vadezaru"
                               << "\"/opt/vadezaru/vadezaru\"";
        QTest::newRow("spaces") << "/home/u/My Apps/vadezaru"
                                << "\"/home/u/My Apps/vadezaru\"";
        QTest::newRow("cyrillic") << "/home/u/Программы/v"
                                  << "\"/home/u/Программы/v\"";
        // Two layers of escaping add up: quoting the argument turns " into \", and the string
        // rules of the file then double that backslash, giving \\" on disk.
        QTest::newRow("quote") << "/a\"b/v"
                               << "\"/a\\\\\"b/v\"";
        QTest::newRow("backtick and dollar") << "/a`b$HOME/v"
                                             << "\"/a\\\\`b\\\\$HOME/v\"";
        // One backslash becomes two by quoting and four by the string rules.
        QTest::newRow("backslash") << "/a\\b/v"
                                   << "\"/a\\\\\\\\b/v\"";
        // A single % would start a field code such as %f, so a literal one is doubled.
        QTest::newRow("percent") << "/a%fb/v"
                                 << "\"/a%%fb/v\"";
        // A line break would end the Exec key, so it is stored as the two characters \n.
        QTest::newRow("newline") << "/a\nb/v"
                                 << "\"/a\\nb/v\"";
    }

    void exec_quotes_the_path() {
        QFETCH(QString, exe);
        QFETCH(QString, exec);
        std::string error;
        QVERIFY2(enable(exe, &error), error.c_str());
        QCOMPARE(read_text(_config + "/autostart/Vadezaru.desktop"), entry(exec));
    }

    void on_creates_folders_and_off_removes_the_entry() {
        const QString file = _config + "/autostart/Vadezaru.desktop";
        QVERIFY(enable("/opt/vadezaru/vadezaru"));
        QCOMPARE(mode_of(_config), 0700);
        QCOMPARE(mode_of(_config + "/autostart"), 0700);
        QCOMPARE(mode_of(file), 0644);
        // Hidden files are listed too, so a temporary file left behind under a dot name would fail
        // the comparison.
        QCOMPARE(QDir(_config + "/autostart").entryList(QDir::Files | QDir::Hidden),
                 QStringList{"Vadezaru.desktop"});

        std::string error;
        QVERIFY(disable(&error));
        QVERIFY(!QFile::exists(file));
        // Already gone, and with no folder at all: still success.
        QVERIFY(disable(&error));
        QVERIFY(QDir(_config + "/autostart").removeRecursively());
        QVERIFY(disable(&error));
        QVERIFY(error.empty());
    }

    // A second "on" replaces the entry by renaming a new file over it: a reader holding the old
    // one still sees it whole, never a half-written mix.
    void on_again_replaces_the_entry_whole() {
        const QString file = _config + "/autostart/Vadezaru.desktop";
        QVERIFY(enable("/old/vadezaru"));
        const QString old_link = _home->filePath("old-entry");
        // A hard link gives the old file a second name. Rewriting the entry in place would change
        // the text under both names, while a rename leaves the old text readable here.
        QVERIFY(::link(QFile::encodeName(file).constData(),
                       QFile::encodeName(old_link).constData()) == 0);
        QVERIFY(enable("/new/vadezaru"));
        QCOMPARE(read_text(file), entry("\"/new/vadezaru\""));
        QCOMPARE(read_text(old_link), entry("\"/old/vadezaru\""));
        QCOMPARE(QDir(_config + "/autostart").entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void without_xdg_config_home_the_entry_goes_to_dot_config() {
        const QString file = _home->filePath(".config/autostart/Vadezaru.desktop");
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(enable("/opt/v"));
        QVERIFY(QFile::exists(file));
        // A relative XDG_CONFIG_HOME is ignored as the XDG rules ask.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QVERIFY(disable());
        // Enabling ran with the variable unset and disabling with a relative one, so the removal
        // shows that both led to .config under HOME.
        QVERIFY(!QFile::exists(file));
    }

    void failures_are_reported() {
        // The config folder is a file: nothing can be created below it.
        QFile blocker(_config);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        std::string error;
        QVERIFY(!enable("/opt/v", &error));
        QVERIFY(QString::fromStdString(error).contains(QStringLiteral("автозапуска")));
        // Cleared so that the message of the previous failure cannot satisfy the next check.
        error.clear();
        QVERIFY(!platform::set_autostart(true, "", "/opt/v", &error));
        QVERIFY(!error.empty());
        error.clear();
        QVERIFY(!platform::set_autostart(true, "../Vadezaru", "/opt/v", &error));
        QVERIFY(!error.empty());
        QVERIFY(!QFile::exists(_home->filePath("Vadezaru.desktop")));
    }

private:
    // Owns the folder on disk: resetting or replacing it deletes the folder and its contents.
    std::unique_ptr<QTemporaryDir> _home;
    QString _config;
};

QTEST_GUILESS_MAIN(TestAutostartXdg)
#include "test_autostart_xdg.moc"
