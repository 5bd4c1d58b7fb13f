#pragma once

#include "FormatReader.h"

namespace klw::media {

// Raw AAC in ADTS frames (what .aac files hold), whatever the file is called: every frame
// counted from a first frame at the start that the frames after it confirm, as MPEG audio's
// are. ADTS says nothing of the encoder's delay: a decoder plays every sample of every frame.
class AdtsReader : public FormatReader
{
public:
    const char* name() const override { return "AAC (ADTS)"; }
    bool recognises(std::span<const std::uint8_t> head) const override;
    ReadResult length(SoundFile& file) const override;
};

} // namespace klw::media
