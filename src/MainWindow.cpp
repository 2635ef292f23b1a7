/*
 * Builds the main window around a MainComponent, then restores its size, full-screen state and
 * zoom from one XML element kept under the application's name in the user settings; the destructor
 * writes that element back. readState and sanitisedScaleFactor are static, so the parsing can be
 * checked without a window. The device selector comes later, through initialiseDeviceSelector.
 */
#include "MainWindow.h"

#include "AppInfo.h"
#include "LookAndFeel.h"
#include "Main.h"

namespace
{
juce::String stateKey() { return AppInfo::name(); }

juce::XmlElement::TextFormat singleLineWithoutHeader()
{
    return juce::XmlElement::TextFormat().singleLine().withoutHeader();
}
} // namespace

MainWindow::MainWindow()
    : DocumentWindow (AppInfo::name(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (Gui::windowColourId), DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);

    auto& app = QuorvelApplication::getApp();
    // Without a logger the page gets a default-constructed File.
    const auto applicationLog = app.applicationLogger != nullptr ? app.applicationLogger->getLogFile() : juce::File();

    auto* content = new MainComponent (app.deviceManager, app.sweepTester, applicationLog, app.appProperties.getUserSettings());
    content->setSize (200, 200);
    // The window owns the content; this pointer only lets initialiseDeviceSelector reach it.
    mainComponent = content;
    setContentOwned (content, true);

    const auto savedText = app.appProperties.getUserSettings()->getValue (stateKey());
    // A missing or unparsable value makes parseXML return nullptr; an empty element is then used,
    // so every field falls back to its default.
    windowState = juce::parseXML (savedText);

    if (windowState == nullptr)
        windowState = std::make_unique<juce::XmlElement> (stateKey());

    const auto state = readState (*windowState);
    juce::Desktop::getInstance().setGlobalScaleFactor (state.scaleFactor);

    if (state.fullScreen)
    {
        // Full screen is set 20 ms later, and the SafePointer skips the call if the window has
        // been destroyed by then.
        juce::Timer::callAfterDelay (20, [safeThis = juce::Component::SafePointer<MainWindow> (this)]
                                     {
            if (safeThis != nullptr)
                safeThis->setFullScreen (true); });
    }
    else
    {
        centreWithSize (state.width, state.height);
    }

    setVisible (true);
    setResizable (true, false);
    // The minimums match the ones readState enforces on restored sizes.
    setResizeLimits (WindowLayout::minimumWidth, WindowLayout::minimumHeight, 10000, 10000);
}

MainWindow::~MainWindow()
{
    saveState();
    clearContentComponent();
}

MainWindow::RestoredState MainWindow::readState (const juce::XmlElement& savedState)
{
    RestoredState state;
    // A missing attribute and one below the minimum both give the minimum.
    state.width = juce::jmax (WindowLayout::minimumWidth, savedState.getIntAttribute ("WindowWidth", WindowLayout::minimumWidth));
    state.height = juce::jmax (WindowLayout::minimumHeight, savedState.getIntAttribute ("WindowHeight", WindowLayout::minimumHeight));
    // Only an exact 1 means full screen; any other value, or no attribute at all, restores a
    // normal window.
    state.fullScreen = savedState.getIntAttribute ("WindowFullScreen", 0) == 1;
    state.scaleFactor = savedState.hasAttribute ("DesktopScaleFactor")
                            ? sanitisedScaleFactor (savedState.getStringAttribute ("DesktopScaleFactor"))
                            : 1.0f;
    return state;
}

float MainWindow::sanitisedScaleFactor (const juce::String& storedText)
{
    const auto trimmed = storedText.trim();

    // Text with no digit at all, such as empty or "abc", gives 1.0 before any parsing.
    if (! trimmed.containsAnyOf ("0123456789"))
        return 1.0f;

    const auto value = trimmed.getDoubleValue();

    if (! std::isfinite (value) || value <= 0.0)
        return 1.0f;

    // Example: "3.5" gives 2.0 and "0.5" gives 0.7; "1.25" is kept.
    return (float) juce::jlimit ((double) MainComponent::minScaleFactor, (double) MainComponent::maxScaleFactor, value);
}

void MainWindow::saveState()
{
    if (windowState == nullptr)
        windowState = std::make_unique<juce::XmlElement> (stateKey());

    const auto fullScreen = isFullScreen();

    // Full-screen dimensions are not written, so the last windowed size is the one restored after
    // a full-screen session.
    if (! fullScreen)
    {
        windowState->setAttribute ("WindowWidth", getWidth());
        windowState->setAttribute ("WindowHeight", getHeight());
    }

    windowState->setAttribute ("WindowFullScreen", fullScreen ? 1 : 0);
    windowState->setAttribute ("DesktopScaleFactor", (double) juce::Desktop::getInstance().getGlobalScaleFactor());

    if (auto* settings = QuorvelApplication::getApp().appProperties.getUserSettings())
    {
        // Stored on one line without an XML header, then saved to disk if anything changed.
        settings->setValue (stateKey(), windowState->toString (singleLineWithoutHeader()));
        settings->saveIfNeeded();
    }
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void MainWindow::initialiseDeviceSelector() const
{
    if (mainComponent == nullptr)
        return;

    // One to 1024 input and output channels may be chosen; the MIDI lists and stereo pairing are
    // off, and the advanced options are shown directly instead of behind a button.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (QuorvelApplication::getApp().deviceManager,
                                                                          1,
                                                                          1024,
                                                                          1,
                                                                          1024,
                                                                          false,
                                                                          false,
                                                                          false,
                                                                          false);
    selector->setItemHeight (20);
    mainComponent->installDeviceSelector (std::move (selector));
}
