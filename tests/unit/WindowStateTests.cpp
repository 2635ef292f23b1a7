/*
 * Checks that MainWindow::readState turns a stored XML element into a window width and height, a
 * full-screen flag and a scale factor. Each case gives the XML and the values expected back,
 * covering missing, too-small, unparsable and out-of-range attributes.
 */
#include "MainWindow.h"

#include <gtest/gtest.h>

namespace
{
// One case: the stored XML and the state readState must produce from it.
struct StoredState
{
    const char* xml;
    int width, height;
    bool fullScreen;
    float scale;
};

// Names each case by its XML in failure output.
void PrintTo (const StoredState& state, std::ostream* os) { *os << state.xml; }

class WindowStateReading : public testing::TestWithParam<StoredState>
{
};

TEST_P (WindowStateReading, AppliesMinimumsDefaultsAndZoomRange)
{
    const auto& c = GetParam();
    // parseXML gives null for malformed XML, and the ASSERT stops the case before it is
    // dereferenced.
    const auto element = juce::parseXML (c.xml);
    ASSERT_NE (element, nullptr) << c.xml;

    const auto state = MainWindow::readState (*element);
    EXPECT_EQ (state.width, c.width) << c.xml;
    EXPECT_EQ (state.height, c.height) << c.xml;
    EXPECT_EQ (state.fullScreen, c.fullScreen) << c.xml;
    // The float compare tolerates the stored "1.100000023841858", the float nearest 1.1 written
    // out as a double.
    EXPECT_FLOAT_EQ (state.scaleFactor, c.scale) << c.xml;
}

// The cases show that a missing or rejected size gives 840 x 640 and scale 1. A 500 x 100 size is
// replaced by that default rather than raised to it. Only "1" turns full screen on. Scale 5 comes
// back as 2 and 0.2 as 0.7, while zero, negative, non-numeric, NaN and overflowing scales fall
// back to 1.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    WindowStateReading,
    testing::Values (
        StoredState { "<Quorvel/>", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel WindowWidth="1000" WindowHeight="700" WindowFullScreen="0" DesktopScaleFactor="1.100000023841858"/>)", 1000, 700, false, 1.1f },
        StoredState { R"(<Quorvel WindowWidth="500" WindowHeight="100"/>)", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel WindowWidth="wide" WindowHeight="-3"/>)", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel WindowFullScreen="1"/>)", 840, 640, true, 1.0f },
        StoredState { R"(<Quorvel WindowFullScreen="2"/>)", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel DesktopScaleFactor="5"/>)", 840, 640, false, 2.0f },
        StoredState { R"(<Quorvel DesktopScaleFactor="0.2"/>)", 840, 640, false, 0.7f },
        StoredState { R"(<Quorvel DesktopScaleFactor="0"/>)", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel DesktopScaleFactor="-1.5"/>)", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel DesktopScaleFactor="big"/>)", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel DesktopScaleFactor="nan"/>)", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel DesktopScaleFactor="1e999"/>)", 840, 640, false, 1.0f },
        StoredState { R"(<Quorvel DesktopScaleFactor="1.3"/>)", 840, 640, false, 1.3f }));
} // namespace
