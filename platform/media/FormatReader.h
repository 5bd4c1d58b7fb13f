#pragma once

#include "Reason.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace klw::media {

class SoundFile;

// What a reader found out about one file. A file without a length is a value, never an
// exception, with the reason why.
struct ReadResult
{
    std::optional<double> seconds;   // > 0 when the file has a length
    Reason reason = Reason::Unknown; // why it has none
    int detail = 0;                  // the reason's number, where it has one
    bool estimated = false;          // the length is inferred from part of the file

    static ReadResult of(double seconds);
    static ReadResult none(Reason why, int detail = 0);
};

// One reader per format. recognises() is a cheap look at the first bytes that picks the reader;
// length() then confirms and measures.
class FormatReader
{
public:
    virtual ~FormatReader() = default;
    virtual const char* name() const = 0;
    virtual bool recognises(std::span<const std::uint8_t> head) const = 0;
    virtual ReadResult length(SoundFile& file) const = 0;
};

// Whether bytes holds magic at offset at: how a reader recognises its format.
inline bool hasMagic(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic)
{
    return bytes.size() >= at && bytes.size() - at >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + std::ptrdiff_t(at),
                      [](char m, std::uint8_t b) { return std::uint8_t(m) == b; });
}

} // namespace klw::media
