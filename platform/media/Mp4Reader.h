#pragma once

#include "FormatReader.h"

namespace klw::media {

// MP4 and M4A files (ISO/IEC 14496-12 and 14, QuickTime's MOV alike), whatever they are called:
// the length of their first sound track from its sample table, exact to the sample, less what
// its edit list or an iTunSMPB comment says the encoder added. Any codec (AAC, ALAC, MP3 in
// MP4): the table counts samples, not bytes. Recognised by the file type box at the start.
class Mp4Reader : public FormatReader
{
public:
    const char* name() const override { return "MP4"; }
    bool recognises(std::span<const std::uint8_t> head) const override;
    ReadResult length(SoundFile& file) const override;
};

} // namespace klw::media
