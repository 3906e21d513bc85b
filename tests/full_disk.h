#pragma once

// A disk with no room left, as a user's can be: a small tmpfs mounted on a folder of the test's
// own, filled up once the files it should hold are written. Mounting takes the right to mount
// (root); tests skip without it.
//
//     FullDisk disk(dir.filePath("disk"));
//     if (!disk.mounted()) QSKIP("cannot mount a small tmpfs here");
//     ... write what was saved before ...
//     disk.fill();

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

class FullDisk {
public:
    explicit FullDisk(const QString& folder) : _folder(folder) {
        QDir().mkpath(folder);
        _mounted =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=256k"), QStringLiteral("tmpfs"), folder}) == 0;
    }
    ~FullDisk() {
        if (_mounted) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), _folder});
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return _mounted; }
    const QString& folder() const { return _folder; }
    QString path(const QString& name) const { return QDir(_folder).filePath(name); }

    // Takes every byte left; what is on the disk already stays.
    void fill() {
        QFile filler(path(kFiller));
        if (!filler.open(QIODevice::WriteOnly)) return;
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Gives the room back.
    void free() { QFile::remove(path(kFiller)); }

private:
    static constexpr const char* kFiller = ".filler";
    QString _folder;
    bool _mounted = false;
};
