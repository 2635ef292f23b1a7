#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The second page: the results table and its file buttons. */
class LogTab : public juce::Component
{
public:
    LogTab();
    ~LogTab() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogTab)
};
