// Folder rules (portable mode, per-user root, data and exports folders) and the hotkey texts.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/util.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// Any of these set on the machine could decide which folder the tests get. They are saved once at
// the start, cleared before each test and put back at the end.
const char* const kVariables[] = {"DOVOZUVA_VUVUVUVE", "LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME",
                                  "HOME"};

// Values in the tables may name folders below the temporary folder as "{tmp}".
QString expand(QString text, const QString& tmp) {
    return text.replace(QStringLiteral("{tmp}"), tmp);
}

}  // namespace

// Checks how the data root is chosen and how hotkey texts are read and shown. Each test and each
// table row starts with a new temporary folder, its subfolder "app" set as the base folder and
// none of the variables; the test then adds variables or a flag and asks the functions. Slots
// named like the function they test call it with a leading ::, since the bare name would mean the
// slot itself.
class TestUtil : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _tmp;
    QString _base;
    QMap<QByteArray, QByteArray> _saved_env;

private slots:
    void initTestCase() {
        for (const char* name : kVariables)
            if (qEnvironmentVariableIsSet(name)) _saved_env[name] = qgetenv(name);
    }
    void init() {
        // The assignment deletes the previous folder with its flag, data and exports, so no row
        // sees what an earlier one left.
        _tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(_tmp->isValid());
        _base = _tmp->filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(_base));
        override_app_base_dir(_base);
        for (const char* name : kVariables) qunsetenv(name);
    }
    void cleanup() { override_app_base_dir({}); }
    void cleanupTestCase() {
        // Clear first: putting back the saved values alone would not remove a variable that a test
        // set and the machine did not have.
        for (const char* name : kVariables) qunsetenv(name);
        for (auto it = _saved_env.cbegin(); it != _saved_env.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }

    void base_folder_is_the_executables() {
        // init() has set an override, which must go before the real folder can be seen. It is the
        // executable's folder with symbolic links resolved.
        override_app_base_dir({});
        QCOMPARE(app_base_dir(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath());
    }

    void user_data_root_data() {
        QTest::addColumn<QStringList>("env");  // NAME=value, value may use {tmp}
        QTest::addColumn<QString>(
            "flag");  // "", "file", "folder" or "dangling link": portable.flag
        QTest::addColumn<QString>("root");  // {tmp}/app is the base folder
        QTest::addColumn<bool>("portable");
        const QString base = QStringLiteral("{tmp}/app");
        QTest::newRow("portable variable")
            << QStringList{"DOVOZUVA_VUVUVUVE=1", "LOCALAPPDATA={tmp}/l"} << "" << base << true;
        // Only the exact text 1 switches portable mode on: "true" and " 1" leave it off, and the
        // root comes from LOCALAPPDATA.
        QTest::newRow("variable true is not 1")
            << QStringList{"DOVOZUVA_VUVUVUVE=true", "LOCALAPPDATA={tmp}/l"} << ""
            << "{tmp}/l/Vadezaru" << false;
        QTest::newRow("variable with a space")
            << QStringList{"DOVOZUVA_VUVUVUVE= 1", "LOCALAPPDATA={tmp}/l"} << ""
            << "{tmp}/l/Vadezaru" << false;
        QTest::newRow("flag file") << QStringList{"LOCALAPPDATA={tmp}/l"} << "file" << base << true;
        QTest::newRow("flag folder") << QStringList{"APPDATA={tmp}/a"} << "folder" << base << true;
#ifndef Q_OS_WIN
        // A link to a missing target still counts, so an existence check that follows links, such
        // as QFileInfo::exists(), would not be enough.
        QTest::newRow("flag link to nothing")
            << QStringList{"APPDATA={tmp}/a"} << "dangling link" << base << true;
#endif
        QTest::newRow("local first") << QStringList{"LOCALAPPDATA={tmp}/l", "APPDATA={tmp}/a"} << ""
                                     << "{tmp}/l/Vadezaru" << false;
        // A variable set to nothing is passed over like one not set, and the next in order is
        // used.
        QTest::newRow("empty local") << QStringList{"LOCALAPPDATA=", "APPDATA={tmp}/a"} << ""
                                     << "{tmp}/a/Vadezaru" << false;
#ifdef Q_OS_WIN
        // The base folder is the last resort here. The root is then the same as in portable mode,
        // yet portable_mode() stays false.
        QTest::newRow("no variables") << QStringList{} << "" << base << false;
#else
        QTest::newRow("xdg data home") << QStringList{"XDG_DATA_HOME={tmp}/x", "HOME={tmp}/h"} << ""
                                       << "{tmp}/x/Vadezaru" << false;
        // The XDG rules allow only absolute paths, so "x" is ignored and the folder below HOME is
        // used.
        QTest::newRow("relative xdg data home")
            << QStringList{"XDG_DATA_HOME=x", "HOME={tmp}/h"} << ""
            << "{tmp}/h/.local/share/Vadezaru" << false;
        QTest::newRow("home only") << QStringList{"HOME={tmp}/h"} << ""
                                   << "{tmp}/h/.local/share/Vadezaru" << false;
        QTest::newRow("nothing at all") << QStringList{"HOME="} << "" << base << false;
#endif
    }
    void user_data_root() {
        QFETCH(QStringList, env);
        QFETCH(QString, flag);
        QFETCH(QString, root);
        QFETCH(bool, portable);
        for (const QString& pair : env) {
            const qsizetype eq = pair.indexOf(u'=');
            qputenv(pair.left(eq).toLatin1().constData(),
                    expand(pair.mid(eq + 1), _tmp->path()).toUtf8());
        }
        const QString flag_path = _base + QStringLiteral("/portable.flag");
        // The unnamed QFile closes at once and leaves an empty file: the flag's presence counts,
        // not its contents.
        if (flag == QLatin1String("file")) QVERIFY(QFile(flag_path).open(QIODevice::WriteOnly));
        if (flag == QLatin1String("folder")) QVERIFY(QDir().mkdir(flag_path));
        if (flag == QLatin1String("dangling link"))
            QVERIFY(QFile::link(_base + QStringLiteral("/gone"), flag_path));

        QCOMPARE(portable_mode(), portable);
        const QString expected = expand(root, _tmp->path());
        QCOMPARE(QDir::cleanPath(::user_data_root()), expected);
        // Must come before data_dir(), which creates the folder: asking for the root alone may not
        // create it.
        QVERIFY(!QFileInfo::exists(expected + QStringLiteral("/data")));
        QCOMPARE(data_dir(), expected + QStringLiteral("/data"));
        QCOMPARE(exports_dir(), expected + QStringLiteral("/exports"));
        QVERIFY(QFileInfo(expected + QStringLiteral("/data")).isDir());
        QVERIFY(QFileInfo(expected + QStringLiteral("/exports")).isDir());
        QCOMPARE(data_dir(), expected + QStringLiteral("/data"));  // existing folder: fine
    }

    void portable_flag_moves_later_exports() {
        qputenv("LOCALAPPDATA", _tmp->filePath(QStringLiteral("l")).toUtf8());
        // The rule is applied anew at each call: the same function gives l/Vadezaru/exports now
        // and app/exports once the flag exists.
        QCOMPARE(exports_dir(), _tmp->filePath(QStringLiteral("l/Vadezaru/exports")));
        QVERIFY(QFile(_base + QStringLiteral("/portable.flag")).open(QIODevice::WriteOnly));
        QCOMPARE(exports_dir(), _base + QStringLiteral("/exports"));
    }

#ifndef Q_OS_WIN
    void data_folder_is_private_whatever_the_umask() {
        qputenv("XDG_DATA_HOME", _tmp->filePath(QStringLiteral("x")).toUtf8());
        // With no mask, the 0700 below can only come from data_dir() itself. The mask belongs to
        // the whole process, so it is put back before a failed check can leave the test.
        const mode_t old_mask = umask(0);
        const QString dir = data_dir();
        umask(old_mask);
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(dir).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // A folder left by an earlier version with wider rights is tightened.
        chmod(QFile::encodeName(dir).constData(), 0755);
        data_dir();
        QCOMPARE(stat(QFile::encodeName(dir).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(stat(QFile::encodeName(exports_dir()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    // A file where the data folder should be is not ours to change.
    void file_in_place_of_the_data_folder_keeps_its_mode() {
        qputenv("XDG_DATA_HOME", _tmp->filePath(QStringLiteral("x")).toUtf8());
        const QString data = _tmp->filePath(QStringLiteral("x/Vadezaru/data"));
        QVERIFY(QDir().mkpath(QFileInfo(data).path()));
        QFile file(data);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // One hex digit each for owner, user, group and others: 0x6644 is read and write for the
        // first two and read for the rest, thus 0644 below.
        QVERIFY(QFile::setPermissions(data, QFileDevice::Permissions(0x6644)));
        data_dir();
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(data).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0644);
        QVERIFY(QFileInfo(data).isFile());
    }
#endif

    void normalize_hotkey_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("binding");
        QTest::newRow("F9") << "F9"
                            << "Key.f9";
        QTest::newRow("blanks") << "  f 1 2 "
                                << "Key.f12";
        QTest::newRow("leading zero") << "F09"
                                      << "Key.f9";
        // Zeros in front do not count towards the limit: the number is 24, the highest accepted
        // without a prefix.
        QTest::newRow("many zeros") << "f00000000000000000000024"
                                    << "Key.f24";
        QTest::newRow("upper prefix") << "KEY.F10"
                                      << "Key.f10";
        QTest::newRow("spaced prefix") << "Key. F 7"
                                       << "Key.f7";
        QTest::newRow("named") << "Key.Enter"
                               << "Key.enter";
        // The prefix lifts the limit: key.F25 is kept, while plain F25 further down gives an empty
        // text.
        QTest::newRow("beyond 24 with prefix") << "key.F25"
                                               << "Key.f25";
        QTest::newRow("prefix alone") << "key."
                                      << "Key.";
        // Spaces are removed even inside, as in "f 1 2", but a tab inside a name is kept.
        QTest::newRow("tab inside stays") << "Key.a\tb"
                                          << "Key.a\tb";
        QTest::newRow("F0") << "F0"
                            << "";
        QTest::newRow("F25") << "F25"
                             << "";
        QTest::newRow("F alone") << "F"
                                 << "";
        QTest::newRow("F9a") << "F9a"
                             << "";
        // More digits than an integer holds must be refused, not wrapped round into 1 to 24.
        QTest::newRow("huge number") << "F99999999999999999999999"
                                     << "";
        QTest::newRow("Enter") << "Enter"
                               << "";
        QTest::newRow("digit") << "9"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("white space") << " \t "
                                     << "";
        // U+0663 is a digit to Unicode, and QChar::isDigit() accepts it; only 0 to 9 may count
        // here.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("F\u0663") << "";
    }
    void normalize_hotkey() {
        QFETCH(QString, input);
        QFETCH(QString, binding);
        QCOMPARE(::normalize_hotkey(input), binding);
    }

    void display_hotkey_data() {
        QTest::addColumn<QString>("binding");
        QTest::addColumn<QString>("shown");
        QTest::newRow("f9") << "Key.f9"
                            << "F9";
        QTest::newRow("f12 lower prefix") << "key.f12"
                                          << "F12";
        QTest::newRow("upper F") << "Key.F9"
                                 << "F9";
        QTest::newRow("f25") << "Key.f25"
                             << "F25";
        // The leading f decides, not a number: foo loses its prefix and gets a capital, while
        // enter keeps the prefix and only loses the blanks around it.
        QTest::newRow("foo") << "Key.foo"
                             << "Foo";
        QTest::newRow("enter") << " Key.enter "
                               << "Key.enter";
        QTest::newRow("empty") << ""
                               << "";
    }
    void display_hotkey() {
        QFETCH(QString, binding);
        QFETCH(QString, shown);
        QCOMPARE(::display_hotkey(binding), shown);
    }

    void display_form_types_back() {
        for (int n = 1; n <= 24; ++n) {
            const QString binding = QStringLiteral("Key.f%1").arg(n);
            QCOMPARE(::normalize_hotkey(::display_hotkey(binding)), binding);
        }
        // F25 is shown but cannot be typed back, being above 24 without a prefix. Key.enter comes
        // back because its prefix is shown.
        QCOMPARE(::normalize_hotkey(::display_hotkey(QStringLiteral("Key.f25"))), QString());
        QCOMPARE(::normalize_hotkey(::display_hotkey(QStringLiteral("Key.enter"))),
                 QStringLiteral("Key.enter"));
    }
};

QTEST_GUILESS_MAIN(TestUtil)
#include "test_util.moc"
