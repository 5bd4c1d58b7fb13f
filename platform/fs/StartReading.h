#pragma once

namespace klw {

// When the folder list and the file list read the start folder. Lists made on their own, as
// the tests make and use them without showing them, read it as they are made. The program's
// window is on screen first: its folder list reads the start folder once for both lists when
// it is first shown, so that a volume that does not answer costs one limit, with the window
// already there and the error box over it.
enum class StartReading
{
    WhenMade,
    WhenShown,
};

void setStartReading(StartReading when);
StartReading startReading();

} // namespace klw
