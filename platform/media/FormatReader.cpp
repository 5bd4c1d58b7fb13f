#include "FormatReader.h"

#include <utility>

namespace klw::media {

ReadResult ReadResult::of(double seconds)
{
    return ReadResult{seconds, {}, false};
}

ReadResult ReadResult::none(std::string why)
{
    return ReadResult{std::nullopt, std::move(why), false};
}

} // namespace klw::media
