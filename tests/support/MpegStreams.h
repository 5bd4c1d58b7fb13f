#pragma once

#include <QByteArray>

// MPEG-1 layer III frames at 44.1 kHz, joint stereo, 1152 samples each, at a bitrate of the
// layer (32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320 kbit/s), padded as an
// encoder pads them to keep the bitrate. The bodies are zero bytes, which decode as silence.
// first: the index of the first frame in a longer stream, for its padding.
inline QByteArray cbrFramesAt(int kbps, int frames, qint64 first = 0)
{
    constexpr int kKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    int index = 1;
    while (kKbps[index - 1] != kbps)
        ++index;
    const qint64 bitsPerRate = 144000LL * kbps;
    QByteArray stream;
    stream.reserve(qsizetype(frames) * (bitsPerRate / 44100 + 1));
    for (qint64 i = first; i < first + frames; ++i) {
        const qint64 size = (i + 1) * bitsPerRate / 44100 - i * bitsPerRate / 44100;
        const bool padded = size > bitsPerRate / 44100;
        stream += char(0xFF);
        stream += char(0xFB);
        stream += char(index << 4 | (padded ? 0x02 : 0));
        stream += char(0x64);
        stream += QByteArray(size - 4, '\0');
    }
    return stream;
}

// At 128 kbit/s: 417 bytes, 418 with the padding bit that an encoder sets on 96 of every 100
// frames (144000 * 128 / 44100 is 417.96 bytes).
inline QByteArray cbrFrames(int frames, qint64 first = 0)
{
    return cbrFramesAt(128, frames, first);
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
