#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace klw::media {

class SoundFile;

// The tags before and after an MPEG audio stream, and where its audio ends before them.
namespace mp3 {

// ID3v2 (id3.org, ID3v2.4.0 structure, 3.1): "ID3", major and minor version (never 0xFF),
// flags (0x10: a 10-byte footer follows), then the size of what follows the 10 header bytes as
// four 7-bit bytes.
inline constexpr std::size_t kId3v2HeaderSize = 10;

// ID3v1 (id3.org, ID3v1): "TAG" and 125 bytes, the last 128 bytes of the file.
inline constexpr std::size_t kId3v1Size = 128;

// APEv2 header or footer: "APETAGEX", u32le version 2000, u32le size of the items and the
// footer, u32le item count, u32le flags (bit 31: the tag has a header), 8 zero bytes.
inline constexpr std::size_t kApeFooterSize = 32;
inline constexpr std::uint32_t kApeVersion = 2000;

// The whole size of the ID3v2 tag whose header the bytes start with, its footer included;
// nullopt where they start with no valid ID3v2 header.
std::optional<std::uint64_t> id3v2Size(std::span<const std::uint8_t> bytes);

// Whether the bytes start with the name of a tag: ID3v1, ID3v2 or APEv2.
bool startsWithTag(std::span<const std::uint8_t> bytes);

// Where the audio of [begin, end) ends: before an ID3v1 tag and an APEv2 tag at the end.
std::uint64_t endOfAudio(const SoundFile& file, std::uint64_t begin, std::uint64_t end);

} // namespace mp3
} // namespace klw::media
