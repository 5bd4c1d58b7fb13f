#pragma once

#include <QByteArray>

// MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz, joint stereo, 1152 samples each: 417
// bytes, 418 with the padding bit that an encoder sets on 96 of every 100 frames to keep the
// bitrate (144000 * 128 / 44100 is 417.96 bytes). The bodies are zero bytes, which decode as
// silence. first: the index of the first frame in a longer stream, for its padding.
inline QByteArray cbrFrames(int frames, qint64 first = 0)
{
    QByteArray stream;
    stream.reserve(qsizetype(frames) * 418);
    for (qint64 i = first; i < first + frames; ++i) {
        const bool padded = (i + 1) * 18432000 / 44100 - i * 18432000 / 44100 == 418;
        stream += QByteArray(padded ? "\xFF\xFB\x92\x64" : "\xFF\xFB\x90\x64", 4);
        stream += QByteArray(padded ? 414 : 413, '\0');
    }
    return stream;
}

// The same frames protected by a CRC, as `lame -p` writes them: the protection bit cleared, and
// the CRC-16 in the two bytes after the header (zero here: decoders do not check it).
inline QByteArray protectedFrames(int frames)
{
    QByteArray stream = cbrFrames(frames);
    for (qsizetype at = 0; at + 1 < stream.size(); at += stream[at + 2] & 0x02 ? 418 : 417)
        stream[at + 1] = char(0xFA);
    return stream;
}
