#pragma once

#include "TestBytes.h"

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
    const qint64 slotsTimesRate = 144000LL * kbps;
    QByteArray stream;
    stream.reserve(qsizetype(frames) * (slotsTimesRate / 44100 + 1));
    for (qint64 i = first; i < first + frames; ++i) {
        const qint64 size = (i + 1) * slotsTimesRate / 44100 - i * slotsTimesRate / 44100;
        const bool padded = size > slotsTimesRate / 44100;
        stream += char(0xFF);
        stream += char(0xFB);
        stream += char(index << 4 | (padded ? 0x02 : 0));
        stream += char(0x64);
        stream += QByteArray(size - 4, '\0');
    }
    return stream;
}

// How many frames of cbrFramesAt() at this bitrate make about this many bytes.
inline int cbrFramesIn(int kbps, qint64 bytes)
{
    return int(bytes * 44100 / (144000LL * kbps));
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

// The CRC-16 of the LAME tag: polynomial 0x8005, bits reflected, starting at 0.
inline quint16 lameTagCrc(const QByteArray& bytes)
{
    quint16 crc = 0;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// The encoder delay and padding in the LAME tags of lameInfoFrame(), in samples: LAME 3.100's
// delay, and a padding of the size it writes.
inline constexpr int kLameDelay = 576;
inline constexpr int kLamePadding = 1260;

// An info frame with a LAME tag before frames of cbrFrames() or protectedFrames(), laid out as
// LAME 3.100 and libavformat 59 write it: the header, zero side information, at 4 + 32 "Info"
// (also where the header announces a CRC, whose two zero bytes then stand for the first two of
// the side information) with flags 15 (frame count, byte count, TOC, quality) and their fields,
// then the 36-byte LAME tag: the encoder's name, ..., encoder delay and padding in 12 bits each
// at 21, the byte count at 28, and at 34 the CRC-16 of the frame up to there.
inline QByteArray lameInfoFrame(const QByteArray& header, const char* encoder,
                                const QByteArray& audio, quint32 frames)
{
    const auto be32 = [](quint32 v) {
        return bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
    };
    const quint32 streamBytes = quint32(417 + audio.size());
    QByteArray frame = header + QByteArray(32, '\0') + "Info" + be32(15) + be32(frames) +
                       be32(streamBytes) + QByteArray(100, '\0') + be32(0);
    QByteArray tag = QByteArray(encoder).leftJustified(21, '\0');
    tag += bytes(
        {kLameDelay >> 4, ((kLameDelay & 0x0F) << 4) | (kLamePadding >> 8), kLamePadding & 0xFF});
    tag = tag.leftJustified(28, '\0') + be32(streamBytes) + QByteArray(2, '\0');
    frame += tag;
    const quint16 crc = lameTagCrc(frame);
    frame += bytes({crc >> 8, crc & 0xFF});
    return frame + QByteArray(417 - frame.size(), '\0');
}
