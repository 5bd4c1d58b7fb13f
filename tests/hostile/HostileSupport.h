#pragma once

#include "FastClock.h"
#include "FilePath.h"
#include "FixtureManifest.h"
#include "LengthProbe.h"
#include "PlayTime.h"
#include "TDirectoryListBox.h"
#include "TFileListBox.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTest>

#include <cmath>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace hostile {

inline QString fixtureFolder()
{
    return qEnvironmentVariable("KLW_FIXTURES");
}

inline QByteArray fixtureBytes(const QByteArray& name)
{
    QFile file(fixtureFolder() + QLatin1Char('/') + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the file with the bytes, readable by everyone; the path is taken as bytes, whatever
// their encoding, which QFile cannot do.
inline bool writeFile(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (got <= 0)
            break;
        done += got;
    }
    return ::close(fd) == 0 && done == bytes.size() && ::chmod(path.constData(), mode) == 0;
}

// Removes the folder with everything in it, names as bytes; QDir cannot see names that are not
// valid UTF-8.
inline bool removeTree(const QByteArray& path)
{
    const auto remove = [](const char* entry, const struct stat*, int, struct FTW*) {
        return ::remove(entry);
    };
    return ::nftw(path.constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Opens the folder list's entry with the Enter key, as a user would.
inline void openFolderEntry(TDirectoryListBox& folders, int row)
{
    folders.setCurrentIndex(folders.model()->index(row, 0));
    QTest::keyClick(&folders, Qt::Key_Return);
}

inline QList<QByteArray> listed(const TFileListBox& files)
{
    QList<QByteArray> names;
    for (int i = 0; i < files.count(); ++i)
        names.append(files.item(i));
    return names;
}

// Hands everything on to the window's media player and keeps the last length read for each
// file, so that a test sees every file's length, not only the total (where a file of less than
// 0.6 s is cut away).
class ObservedPlayer : public klw::LengthProbe
{
public:
    explicit ObservedPlayer(klw::LengthProbe& player) : m_player(player) {}

    void makeReady() override { m_player.makeReady(); }
    void handOver(const QByteArray& path) override
    {
        m_current = path;
        m_answers[path] = 0;
        m_player.handOver(path);
    }
    double selectionEnd() override
    {
        const double seconds = m_player.selectionEnd();
        m_answers[m_current] = seconds;
        return seconds;
    }

    bool wasHandedOver(const QByteArray& path) const { return m_answers.contains(path); }
    double answer(const QByteArray& path) const { return m_answers.value(path, 0); }

private:
    klw::LengthProbe& m_player;
    QByteArray m_current;
    QHash<QByteArray, double> m_answers;
};

// Whether the player's answer is the expected length (within rounding), or no length where
// none is expected (-1).
inline bool sameLength(double answer, double expected)
{
    if (expected <= 0)
        return !(answer > 0);
    return std::abs(answer - expected) <= 1e-9 * expected;
}

// The listed files whose last answer in the run was not their length in `lengths` (by name; a
// name missing there has none), or that were never handed over; empty when there are none.
inline QString wrongLengths(const TFileListBox& files, const ObservedPlayer& player,
                            const QHash<QByteArray, double>& lengths)
{
    QStringList wrong;
    for (const QByteArray& name : listed(files)) {
        const QByteArray path = klw::joinPath(files.directory(), name);
        const double expected = lengths.value(name, -1);
        if (!player.wasHandedOver(path))
            wrong << QStringLiteral("%1: never measured").arg(QFile::decodeName(name));
        else if (!sameLength(player.answer(path), expected))
            wrong << QStringLiteral("%1: %2 s instead of %3")
                         .arg(QFile::decodeName(name))
                         .arg(player.answer(path), 0, 'g', 17)
                         .arg(expected > 0 ? QString::number(expected, 'g', 17)
                                           : QStringLiteral("none"));
    }
    return wrong.join(QStringLiteral("; "));
}

// The panel's text after a count of the listed files: each one's length in `lengths` (by name;
// a name missing there, or a length of -1, has none) as its cut share, added in list order.
inline QString expectedTotal(const TFileListBox& files, const QHash<QByteArray, double>& lengths)
{
    double sum = 0;
    for (const QByteArray& name : listed(files)) {
        const double seconds = lengths.value(name, -1);
        if (seconds > 0)
            sum = klw::addToSum(sum, klw::cutToHundredths(klw::secondsToMinutes(seconds)));
    }
    return klw::totalText(sum);
}

} // namespace hostile
