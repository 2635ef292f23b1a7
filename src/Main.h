#pragma once

#include "LookAndFeel.h"
#include "MainWindow.h"
#include "QuitSignalWatcher.h"
#include "SweepTester.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>

/** The application object: owns everything that lives for the whole run, in the order below,
    starts the program and takes it down again in reverse order. */
class QuorvelApplication : public juce::JUCEApplication
{
public:
    QuorvelApplication();
    ~QuorvelApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** The running application object; only valid while one exists. */
    static QuorvelApplication& getApp();

    /** Gives the settings their storage options; the file itself is opened on first use. */
    void configureSettings();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::FileLogger> applicationLogger;
    juce::AudioDeviceManager deviceManager;
    SweepTester sweepTester { deviceManager };
    std::unique_ptr<MainWindow> mainWindow;
    Gui::RtlLookAndFeel lookAndFeel;

private:
    void launchDeviceStartup();
    void openDefaultDevice();
    void waitForDeviceStartup();

    // The start-up device thread uses the members above; a quit must wait until it is done.
    // Both are touched on the message thread only, apart from the thread's final signal.
    bool deviceStartupLaunched = false;
    juce::WaitableEvent deviceStartupFinished { true };
    std::unique_ptr<QuitSignalWatcher> quitSignalWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelApplication)
};

/** Writes the icon and the desktop entry that puts the program into the desktop's menu.
    Every failure is silent: the program starts all the same. */
namespace DesktopIntegration
{
/** The text of the desktop entry for the given executable and icon, seven lines ended by CR LF. */
juce::String desktopEntryText (const juce::String& version, const juce::File& executable, const juce::File& icon);

void install (const juce::String& version);
} // namespace DesktopIntegration
