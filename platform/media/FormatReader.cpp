/*
 * Builds a ReadResult that either holds a length or holds only its reason.
 */
#include "FormatReader.h"

namespace klw::media {

ReadResult ReadResult::of(double seconds)
{
    return ReadResult{seconds, Reason::Unknown, 0, false};
}

ReadResult ReadResult::none(Reason why, int detail)
{
    return ReadResult{std::nullopt, why, detail, false};
}

} // namespace klw::media
