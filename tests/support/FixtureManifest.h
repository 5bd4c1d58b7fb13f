/*
 * Splits each line at its tab and keeps, by name, -1 for "none", samples divided by rate for a
 * pair, or the plain number otherwise.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

// The fixtures' manifest, "name<TAB>samples/rate", "name<TAB>seconds" or "name<TAB>none":
// seconds by name, -1 for a file without a length.
inline QHash<QByteArray, double> readManifest(const QString& path)
{
    QHash<QByteArray, double> lengths;
    QFile file(path);
    // An unreadable manifest gives an empty hash rather than an error.
    if (!file.open(QIODevice::ReadOnly))
        return lengths;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split('\t');
        // Blank lines and lines with no tab or more than one are skipped.
        if (fields.size() != 2)
            continue;
        const QList<QByteArray> ratio = fields[1].split('/');
        // For example, "a.wav<TAB>88200/44100" gives 2.0 and "b<TAB>1.5" gives 1.5; a name that
        // appears again overwrites its earlier length.
        if (fields[1] == "none")
            lengths[fields[0]] = -1;
        else if (ratio.size() == 2)
            lengths[fields[0]] = double(ratio[0].toLongLong()) / double(ratio[1].toLongLong());
        else
            lengths[fields[0]] = fields[1].toDouble();
    }
    return lengths;
}
