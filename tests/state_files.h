#pragma once

// What the tests of the state store and of the file formats share: a fresh folder for the state
// file in each test function, the fixtures, and bytes in and out. Needs VZ_FIXTURES_DIR.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/format/json_reader.h"
#include "fake_clock.h"

inline QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray fixture(const QString& name) {
    QByteArray bytes = read_bytes(QStringLiteral(VZ_FIXTURES_DIR "/") + name);
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

inline Json parse(const QByteArray& text) {
    const auto j = read_json_text(text);
    return j ? *j : Json("unparsable");
}

// The folder and the clock of a test class; its init() calls fresh_folder().
class StateFolder {
protected:
    bool fresh_folder() {
        _dir = std::make_unique<QTemporaryDir>();
        return _dir->isValid();
    }
    QString state_path() const { return _dir->filePath(QStringLiteral("state.json")); }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
};
