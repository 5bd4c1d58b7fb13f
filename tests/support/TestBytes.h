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

// The same noise for the same seed on every machine.
inline QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator generator(seed);
    QByteArray b(size, '\0');
    for (char& c : b)
        c = char(generator.bounded(256));
    return b;
}
