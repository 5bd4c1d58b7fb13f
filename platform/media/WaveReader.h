#pragma once

#include "FormatReader.h"

namespace klw::media {

// WAVE files: RIFF, RF64 and BW64, any sample format libsndfile decodes. The length is the audio
// that is really in the file: a data chunk cut short counts up to the end of the file, and one
// whose header was never finished (size 0 or 0xFFFFFFFF) runs to the end of the file.
class WaveReader : public FormatReader
{
public:
    // Plain integer PCM is counted from its chunks, or by libsndfile as every other encoding is
    // (to check the one against the other).
    enum class Pcm
    {
        counted,
        byLibrary
    };
    explicit WaveReader(Pcm pcm = Pcm::counted) : m_pcm(pcm) {}

    const char* name() const override { return "WAVE"; }
    bool recognises(std::span<const std::uint8_t> head) const override;
    ReadResult length(SoundFile& file) const override;

private:
    Pcm m_pcm;
};

} // namespace klw::media
