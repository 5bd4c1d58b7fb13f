#pragma once

#include "FormatReader.h"

namespace klw::media {

// FLAC, Ogg Vorbis, Ogg Opus and AIFF/AIFF-C, whatever the file is called: formats whose
// headers or last page give the exact sample count, read by libsndfile. Other Ogg codecs and
// other IFF forms are recognised too, and have no length.
class SndfileReader : public FormatReader
{
public:
    const char* name() const override { return "FLAC/Ogg/AIFF"; }
    bool recognises(std::span<const std::uint8_t> head) const override;
    ReadResult length(SoundFile& file) const override;
};

} // namespace klw::media
