/*
 * Shows a non-blocking warning box with one "OK", no owning component and no callback.
 */
#include "WarningBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace WarningBox
{
void show (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK", nullptr, nullptr);
}
} // namespace WarningBox
