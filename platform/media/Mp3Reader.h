#pragma once

#include "FormatReader.h"

#include <cstdint>

namespace klw::media {

// MPEG audio (MPEG-1, 2 and 2.5, layers I to III), exact to the frame or, with a LAME tag, to
// the sample. recognises() sees an ID3v2 tag or a frame header at the start; a stream behind
// junk is found by length(), which counts it only from a confirmed first frame.
class Mp3Reader : public FormatReader
{
public:
    const char* name() const override { return "MP3"; }
    bool recognises(std::span<const std::uint8_t> head) const override;
    ReadResult length(SoundFile& file) const override;
};

// The length of the MPEG audio stream in the bytes [begin, end) of a file, by the same rules:
// for MPEG audio inside another format, such as a WAVE file of format 0x55.
ReadResult mpegStreamLength(SoundFile& file, std::uint64_t begin, std::uint64_t end);

} // namespace klw::media
