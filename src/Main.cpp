/*
 * Starts and stops the application. initialise sets up the log file, the settings storage, the
 * desktop entry and a quit-signal watcher, then opens the audio device on a separate thread while
 * the look-and-feel is installed and the main window is built. That thread adds the sweep tester
 * as audio callback and posts a message-thread call that hands the window its device selector, if
 * the window exists by then. shutdown and the destructor both wait for the thread before detaching
 * the engine and the default look-and-feel, since the members they point into are destroyed
 * afterwards.
 */
#include "Main.h"

#include "AppInfo.h"
#include "BinaryData.h"
#include "WarningBox.h"

QuorvelApplication::QuorvelApplication() = default;

QuorvelApplication::~QuorvelApplication()
{
    // The members go in reverse order; make sure no audio callback or default look-and-feel
    // still points into them by then, whichever way the program ends.
    waitForDeviceStartup();
    deviceManager.removeAudioCallback (&sweepTester);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String QuorvelApplication::getApplicationName() { return AppInfo::name(); }

const juce::String QuorvelApplication::getApplicationVersion() { return AppInfo::version(); }

bool QuorvelApplication::moreThanOneInstanceAllowed() { return false; }

void QuorvelApplication::anotherInstanceStarted (const juce::String&) {}

void QuorvelApplication::systemRequestedQuit()
{
    quit();
}

// The cast assumes that the running JUCEApplication is this class; the jassert only catches the
// case where no application exists.
QuorvelApplication& QuorvelApplication::getApp()
{
    auto* app = static_cast<QuorvelApplication*> (juce::JUCEApplication::getInstance());
    jassert (app != nullptr);
    return *app;
}

void QuorvelApplication::configureSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = AppInfo::name();
    options.filenameSuffix = ".settings";
    options.folderName = AppInfo::programFolderName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Changes are written about three seconds after they are made, not on every change.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    appProperties.setStorageParameters (options);
}

void QuorvelApplication::initialise (const juce::String&)
{
    // The logger is created first so that every later start-up step can log to the file;
    // applicationLogger owns it and the global logger only points at it.
    applicationLogger.reset (juce::FileLogger::createDefaultAppLogger (AppInfo::programFolderName(),
                                                                       AppInfo::debugLogFileName,
                                                                       AppInfo::welcomeMessage(),
                                                                       AppInfo::maxDebugLogBytes));
    juce::Logger::setCurrentLogger (applicationLogger.get());

    configureSettings();
    DesktopIntegration::install (getApplicationVersion());

    // The callback looks up the running instance each time instead of capturing this, so a signal
    // that arrives when no application exists does nothing.
    quitSignalWatcher = std::make_unique<QuitSignalWatcher> ([]
                                                             {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit(); });

    sweepTester.onWarning = WarningBox::show;

    // The device opens while the window is built and the archive is read: the two take about
    // as long as each other, and neither needs the other.
    launchDeviceStartup();

    // The default look-and-feel is set before the window is created so that the window and all its
    // components draw through it from the start.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    mainWindow = std::make_unique<MainWindow>();
}

void QuorvelApplication::shutdown()
{
    // The device thread may still be adding the engine as callback; removing it before the thread
    // has added it would leave the callback attached.
    waitForDeviceStartup();

    // A measurement still running is abandoned before anything goes: removing the engine as
    // audio callback below would otherwise end it as a stopped device, with a log line and a
    // result announced to nobody.
    sweepTester.abandonMeasurement();
    // The window goes before the callback is removed, once any measurement has been abandoned.
    mainWindow = nullptr;
    deviceManager.removeAudioCallback (&sweepTester);

    if (juce::Logger::getCurrentLogger() != nullptr)
    {
        juce::Logger::writeToLog ("Shutting down app");
        juce::Logger::writeToLog (juce::String::repeatedString ("*", 58) + "\n\n");
    }

    // Only the global pointer is cleared here; the logger object itself is destroyed with its
    // owning member.
    juce::Logger::setCurrentLogger (nullptr);
    quitSignalWatcher = nullptr;
    // lookAndFeel is a member, so the default must no longer point at it when the members are
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void QuorvelApplication::launchDeviceStartup()
{
    // The event is manual-reset, so it is cleared before each launch and stays signalled
    // afterwards.
    deviceStartupFinished.reset();

    // Signalling is the thread's last touch of this object, so a quit that waits for the
    // signal may destroy everything right after.
    deviceStartupLaunched = juce::Thread::launch ([this]
                                                  {
        openDefaultDevice();
        deviceStartupFinished.signal(); });
}

void QuorvelApplication::waitForDeviceStartup()
{
    // If the thread could not be launched there is nothing to wait for. Because the event stays
    // signalled, the second call from the destructor after shutdown returns at once.
    if (deviceStartupLaunched)
        deviceStartupFinished.wait (-1);
}

// Opens one input and one output channel. If any ASIO device name contains "Koord" or "Flex", the
// defaults are opened first and ASIO is then switched in. If ASIO exists without such a device,
// ASIO is selected first and its default device is opened. Otherwise the platform's default type
// is used.
void QuorvelApplication::openDefaultDevice()
{
    const juce::String asioTypeName ("ASIO");
    auto hasAsio = false;
    auto preferAsio = false;

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != asioTypeName)
            continue;

        hasAsio = true;

        for (const auto& name : type->getDeviceNames (false))
            if (name.containsIgnoreCase ("Koord") || name.containsIgnoreCase ("Flex"))
                preferAsio = true;
    }

    if (preferAsio)
    {
        deviceManager.initialiseWithDefaultDevices (1, 1);
        deviceManager.setCurrentAudioDeviceType (asioTypeName, false);
    }
    else
    {
        if (hasAsio)
            deviceManager.setCurrentAudioDeviceType (asioTypeName, false);

        deviceManager.initialiseWithDefaultDevices (1, 1);
    }

    deviceManager.addAudioCallback (&sweepTester);

    // The window may still be being built: only the message thread looks whether it is there.
    juce::Timer::callAfterDelay (0, []
                                 {
        // callAfterDelay with zero runs this on the message thread after the pending messages. By
        // then initialise may have built the window; if not, nothing is installed.
        if (auto& app = getApp(); app.mainWindow != nullptr)
            app.mainWindow->initialiseDeviceSelector(); });
}

//==============================================================================
namespace DesktopIntegration
{
// The executable path is put in single quotes so that a path with spaces stays one argument; the
// lines are joined with CR LF and end with one more.
juce::String desktopEntryText (const juce::String& version, const juce::File& executable, const juce::File& icon)
{
    const juce::StringArray lines {
        "[Desktop Entry]",
        "Type=Application",
        "Name=" + AppInfo::name(),
        "Version=" + version,
        "Comment=" + AppInfo::name() + " is a tool for measuring the Round Trip Latency of your Digital Audio Workstation (DAW) and audio interface.",
        "Exec='" + executable.getFullPathName() + "'",
        "Icon=" + icon.getFullPathName(),
    };

    return lines.joinIntoString ("\r\n") + "\r\n";
}

// The icon is deleted and rewritten from the embedded PNG at every start. If it cannot be written,
// no desktop entry is made, because the entry would point at a missing icon.
void install (const juce::String& version)
{
    const auto icon = AppInfo::programFolder().getChildFile (AppInfo::iconFileName);

    if (icon.exists())
        icon.deleteFile();

    {
        juce::FileOutputStream stream (icon);

        if (stream.openedOk())
        {
            stream.setPosition (0);
            stream.write (BinaryData::quorvellogo_png, (size_t) BinaryData::quorvellogo_pngSize);
        }
    }

    if (! icon.existsAsFile())
        return;

    const auto applications = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                  .getChildFile (".local")
                                  .getChildFile ("share")
                                  .getChildFile ("applications");

    // The applications folder under ~/.local/share is created if it is missing; if that fails, the
    // write below fails silently.
    if (! applications.isDirectory())
        applications.createDirectory();

    const auto entry = applications.getChildFile (AppInfo::name() + ".desktop");

    if (entry.exists())
        entry.deleteFile();

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Any old entry was deleted above, so the file holds only the current version and executable
    // path.
    entry.replaceWithText (desktopEntryText (version, executable, icon), false, false, "\r\n");
}
} // namespace DesktopIntegration

//==============================================================================
#ifndef QUORVEL_NO_ENTRY_POINT
START_JUCE_APPLICATION (QuorvelApplication)
#endif
