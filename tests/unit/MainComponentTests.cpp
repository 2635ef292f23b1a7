/*
 * Tests the main window component: its five tab pages, their layout at 1000 by 700, the zoom
 * buttons, ctrl-wheel zoom, double-click reset and the painted header band. The zoom controls
 * change the desktop's global scale factor, which is process-wide state, so every test reads and
 * sets it through the two static helpers. Each test builds a fresh component on the fixture
 * application's device manager and sweep tester. Teardown drops the component and puts the scale
 * back to 1 before the fixture shuts down.
 */
#include "ApplicationFixture.h"
#include "MainComponent.h"

#include <gtest/gtest.h>

namespace
{
class MainComponentTest : public ApplicationFixture
{
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        component = std::make_unique<MainComponent> (application->deviceManager, application->sweepTester, juce::File());
        // The layout test's expected rectangles follow from this size: for example, the tab area's
        // height of 588 is 700 less a header of 112.
        component->setSize (1000, 700);
    }

    void TearDown() override
    {
        // The component was built on the application's device manager and sweep tester, so it is
        // destroyed before the fixture tears the application down.
        component = nullptr;
        // The scale factor outlives the test, so it is reset here to keep one test's zoom from
        // changing the starting scale of the next.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        ApplicationFixture::TearDown();
    }

    static float scale() { return juce::Desktop::getInstance().getGlobalScaleFactor(); }
    static void setScale (float s) { juce::Desktop::getInstance().setGlobalScaleFactor (s); }

    juce::MouseEvent eventWith (juce::ModifierKeys mods, int clicks = 1) const
    {
        const auto now = juce::Time::getCurrentTime();
        // A synthetic event at (50, 50) on the component, with the same time for the event and its
        // mouse-down and the given click count, so handlers can be called directly without a
        // window.
        return { juce::Desktop::getInstance().getMainMouseSource(), { 50.0f, 50.0f }, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, component.get(), component.get(), now, { 50.0f, 50.0f }, now, clicks, false };
    }

    void wheel (float deltaY, bool ctrl, bool inertial = false)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        details.isInertial = inertial;
        const auto mods = ctrl ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys();
        // Calls the handler directly rather than going through the desktop's mouse dispatch.
        component->mouseWheelMove (eventWith (mods), details);
    }

    std::unique_ptr<MainComponent> component;
};

TEST_F (MainComponentTest, BuildsFivePagesWithMainInFrontAndTheSweepAndSignalLast)
{
    const auto& tabs = component->getTabs();
    ASSERT_EQ (tabs.getNumTabs(), 5);
    EXPECT_EQ (tabs.getTabNames(), juce::StringArray ({ "Main", "Log", "About", "Sweep", "Signal" }));
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    EXPECT_EQ (tabs.getTabbedButtonBar().getOrientation(), juce::TabbedButtonBar::TabsAtBottom);
    EXPECT_EQ (tabs.getTabBarDepth(), 30);
    EXPECT_EQ (tabs.getTabContentComponent (0), &component->getMainTab());
    EXPECT_EQ (tabs.getTabContentComponent (1), &component->getLogTab());
    EXPECT_EQ (tabs.getTabContentComponent (2), &component->getAboutPage());
    EXPECT_EQ (tabs.getTabContentComponent (3), &component->getSweepPage());
    EXPECT_EQ (tabs.getTabContentComponent (4), &component->getSignalPage());

    // All five pages share one background colour.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (tabs.getTabBackgroundColour (i), juce::Colour (0xff303030)) << i;

    auto& zoomIn = component->getZoomButton (MainComponent::Zoom::in);
    auto& zoomOut = component->getZoomButton (MainComponent::Zoom::out);
    EXPECT_EQ (zoomIn.getButtonText(), "+");
    EXPECT_EQ (zoomOut.getButtonText(), juce::String::fromUTF8 ("\xe2\x80\x93"));
    EXPECT_EQ (zoomIn.getTooltip(), "Zoom in");
    EXPECT_EQ (zoomOut.getTooltip(), "Zoom out");
}

TEST_F (MainComponentTest, LaysOutTabsBelowHeaderAndZoomButtonsBottomRight)
{
    EXPECT_EQ (component->getTabs().getBounds(), juce::Rectangle<int> (0, 112, 1000, 588));
    // Both buttons are 21 pixels square with a 2-pixel gap between them: zoom out spans 930 to 951
    // and zoom in spans 953 to 974, and both end at y 696, 4 pixels above the bottom.
    EXPECT_EQ (component->getZoomButton (MainComponent::Zoom::in).getBounds(), juce::Rectangle<int> (953, 675, 21, 21));
    EXPECT_EQ (component->getZoomButton (MainComponent::Zoom::out).getBounds(), juce::Rectangle<int> (930, 675, 21, 21));
}

TEST_F (MainComponentTest, ZoomButtonsStepByATenthWithinRange)
{
    struct Case
    {
        float start;
        bool zoomIn;
        float expected;
    };

    // Each click steps by 0.1 and clamps to the range 0.7 to 2.0: 1.95 zoomed in stops at 2.0
    // rather than 2.05, and 0.75 zoomed out stops at 0.7 rather than 0.65.
    for (const auto& c : { Case { 1.0f, true, 1.1f }, Case { 1.0f, false, 0.9f }, Case { 2.0f, true, 2.0f }, Case { 1.95f, true, 2.0f }, Case { 0.7f, false, 0.7f }, Case { 0.75f, false, 0.7f } })
    {
        setScale (c.start);
        auto& button = component->getZoomButton (c.zoomIn ? MainComponent::Zoom::in : MainComponent::Zoom::out);
        button.onClick();
        EXPECT_FLOAT_EQ (scale(), c.expected) << "start " << c.start << (c.zoomIn ? " in" : " out");
    }
}

TEST_F (MainComponentTest, FiveZoomInsFromOneReachOnePointFive)
{
    setScale (1.0f);
    const float expected[] = { 1.1f, 1.2f, 1.3f, 1.4f, 1.5f };

    for (auto e : expected)
    {
        component->getZoomButton (MainComponent::Zoom::in).onClick();
        // A tolerance is used because each step adds 0.1 to a float, so the rounding builds up
        // over five clicks.
        EXPECT_NEAR (scale(), e, 1.0e-5f);
    }
}

TEST_F (MainComponentTest, CtrlWheelZoomsOnlyWhenNotInertial)
{
    struct Case
    {
        float deltaY;
        bool ctrl;
        bool inertial;
        float expected;
        const char* what;
    };

    // Ctrl-wheel moves exactly one step whatever the size of the delta: a negative delta zooms out
    // and a zero or positive one zooms in. Events without ctrl and inertial events leave the scale
    // alone.
    for (const auto& c : { Case { 0.5f, true, false, 1.1f, "ctrl wheel up" },
                           Case { -0.01f, true, false, 0.9f, "ctrl wheel down by a little" },
                           Case { -7.0f, true, false, 0.9f, "ctrl wheel down by a lot" },
                           Case { 0.0f, true, false, 1.1f, "zero vertical delta" },
                           Case { 0.5f, false, false, 1.0f, "wheel without ctrl" },
                           Case { 0.5f, true, true, 1.0f, "inertial ctrl wheel" } })
    {
        setScale (1.0f);
        wheel (c.deltaY, c.ctrl, c.inertial);
        EXPECT_FLOAT_EQ (scale(), c.expected) << c.what;
    }

    // The wheel obeys the same upper bound as the buttons.
    setScale (2.0f);
    wheel (1.0f, true);
    EXPECT_FLOAT_EQ (scale(), 2.0f) << "wheel cannot pass the maximum";
}

TEST_F (MainComponentTest, DoubleClickResetsZoom)
{
    setScale (1.7f);
    // Two clicks and no modifiers.
    component->mouseDoubleClick (eventWith ({}, 2));
    EXPECT_FLOAT_EQ (scale(), 1.0f);
}

TEST_F (MainComponentTest, PaintsHeaderBandAndTitleBar)
{
    const auto window = component->getLocalBounds();
    // Only the header rectangle is rendered, at scale 1 whatever the global zoom, so the pixel
    // positions below are taken inside that image.
    const auto image = component->createComponentSnapshot (WindowLayout::header (window), true, 1.0f);
    const auto titleBar = WindowLayout::titleBar (window);
    const auto pixel = [&image] (juce::Point<int> at)
    { return image.getPixelAt (at.x, at.y).getARGB(); };

    EXPECT_EQ (pixel ({ titleBar.getRight() + 150, WindowLayout::headerHeight - 12 }), 0xff303030u) << "page colour under the header";
    EXPECT_EQ (pixel ({ titleBar.getRight() - 10, titleBar.getY() + 12 }), 0xff202020u) << "title bar";
    EXPECT_EQ (pixel (titleBar.getBottomRight() - juce::Point<int> (1, 1)), 0xff303030u) << "rounded bottom-right corner of the title bar";
    EXPECT_EQ (pixel ({ 2, 2 }), 0xff181818u) << "black shadow at half alpha over the page colour";
    // The logo is only required to paint something other than the page colour at its centre.
    EXPECT_NE (pixel (WindowLayout::logo (window).getCentre()), 0xff303030u) << "the logo";
}
} // namespace
