#pragma once

#include "FormatReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace klw::media {

// Larger files are not loaded: real MIDI files stay far below this, and the cap keeps every tick
// and event count of a crafted file well inside 64 bits.
inline constexpr std::uint64_t kMidiMaxFileSize = 64ull * 1024 * 1024;

// The playing time of a Standard MIDI File, bare (after a lead-in, see above) or wrapped in a
// RIFF RMID file, from the file's bytes: the time of the last event of the longest track (formats 0
// and 1, tempo changes of any track apply to all), or the sum of the tracks for format 2, whose
// tracks play one after another.
ReadResult midiLength(std::span<const std::uint8_t> bytes);

// Some files carry a few bytes before the MIDI header: a Macintosh MacBinary header (128 bytes)
// or stray zero bytes. The header is looked for that far and no further, so that another kind of
// file that mentions "MThd" somewhere is not taken for MIDI.
inline constexpr std::size_t kMidiMaxLeadIn = 512;

// Where the MIDI header "MThd" starts within the lead-in, or nothing.
std::optional<std::size_t> midiHeaderAt(std::span<const std::uint8_t> head);

class MidiReader : public FormatReader
{
public:
    const char* name() const override { return "MIDI"; }
    bool recognises(std::span<const std::uint8_t> head) const override;
    ReadResult length(SoundFile& file) const override;
};

} // namespace klw::media
