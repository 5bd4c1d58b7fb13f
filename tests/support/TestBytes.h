#pragma once

#include <QByteArray>
#include <QRandomGenerator>

#include <initializer_list>

// Bytes given as numbers, for headers written out in a test.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (const int v : values)
        b += char(v);
    return b;
}

// Numbers in the byte orders of the file formats: little-endian as in RIFF chunks and APE tags,
// big-endian as in MPEG info frames.
inline QByteArray le16(quint16 v)
{
    return bytes({v & 0xFF, v >> 8});
}

inline QByteArray le32(quint32 v)
{
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}

inline QByteArray be32(quint32 v)
{
    return bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

// The same noise for the same seed on every machine.
inline QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator generator(seed);
    QByteArray b(size, '\0');
    for (char& c : b)
        c = char(generator.bounded(256));
    return b;
}
