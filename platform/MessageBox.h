#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace klw {

// A box with the stop icon and one OK button, modal for the whole application.
struct StopBox
{
    QWidget* owner = nullptr;
    QString caption;
    QString text;
};

void showStopBox(const StopBox& box);

// Tests see the boxes here instead of on screen; an empty hook shows them again.
using StopBoxHook = std::function<void(const StopBox&)>;
void setStopBoxHook(StopBoxHook hook);

} // namespace klw
