#pragma once

#include "MpegHeader.h"

#include <cstdint>
#include <optional>
#include <span>

namespace klw::media {

// The info frame: a first layer III frame that carries no audio but facts about the stream,
// as its encoder wrote them.
struct InfoFrame
{
    enum class Kind
    {
        xing, // "Xing": LAME writes it for VBR and ABR streams
        info, // "Info": LAME writes it for CBR streams
        vbri, // the Fraunhofer encoder's
    };
    Kind kind = Kind::xing;
    std::optional<std::uint32_t> frames; // the audio frames, the info frame not counted
    std::optional<std::uint32_t> bytes;  // of the MPEG stream, the info frame counted
    // From the LAME tag: samples of encoder delay at the start and of padding at the end.
    struct Gapless
    {
        int delay = 0;
        int padding = 0;
    };
    std::optional<Gapless> gapless;
    // The LAME tag's own CRC holds: the frame is as its encoder wrote it.
    bool tagIntact = false;
};

// frame: the whole first frame, header included. nullopt where it is no info frame.
std::optional<InfoFrame> parseInfoFrame(std::span<const std::uint8_t> frame,
                                        const MpegHeader& header);
// Whether parseInfoFrame() finds an info frame there, without reading its fields.
bool isInfoFrame(std::span<const std::uint8_t> frame, const MpegHeader& header);

} // namespace klw::media
