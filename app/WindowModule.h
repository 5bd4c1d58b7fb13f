#pragma once

#include "Launch.h"

namespace klw {

// The one function the window's module exports, a klw::WindowStart.
inline constexpr char kWindowStartSymbol[] = "klangwaageWindow";

} // namespace klw
