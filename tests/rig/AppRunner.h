#pragma once

#include "TestServers.h"

#include <functional>

namespace rig
{
/** The real Quorvel program, started with a temporary HOME on a private X display. */
class AppRunner
{
public:
    AppRunner (const TemporaryHome& home, const XvfbServer& display, EnvironmentChanges extraEnvironment = {});

    /** The same on any X display, given by name (":0"). */
    AppRunner (const TemporaryHome& home, std::string displayName, EnvironmentChanges extraEnvironment = {});
    ~AppRunner();

    bool start();

    /** Starts the program through a launcher, e.g. a setpriv call that runs it as another user. */
    bool start (const std::vector<std::string>& launcher);

    /** Waits for the top-level window called "Quorvel"; its X id, or empty on timeout. */
    std::string waitForWindow (int timeoutMs = 15000);

    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    std::optional<Geometry> windowGeometry();

    /** Clicks at window coordinates (the content starts at the window's 0, 0: no window manager). */
    bool clickAt (int x, int y, int button = 1);

    /** Scrolls the wheel over the given window coordinates, up or down, with Ctrl held if asked. */
    bool scrollAt (int x, int y, bool up, bool withCtrl);

    bool doubleClickAt (int x, int y);

    /** Clicks until the click has shown what it should (a page, say), up to a few times: on a
        busy machine a click that comes while the window is still busy can be lost. */
    bool clickUntil (int x, int y, const std::function<bool()>& clickTookEffect, int attempts = 3);

    /** A click in two halves, for timing what the release sets off: the button goes down at
        window coordinates, and comes up at the call to releaseButton. */
    bool pressButtonAt (int x, int y);
    bool releaseButton();

    /** Sends key strokes (xdotool names, e.g. "Delete", "ctrl+c", "Return") to the window. */
    bool pressKeys (const std::vector<std::string>& keys);

    /** Types text into whatever has the keyboard focus in the window. */
    bool typeText (const std::string& text);

    /** The program's resident memory in kB (VmRSS), or nothing when it is not running. */
    std::optional<long> residentKilobytes() const;

    /** Answers every alert box on the display with its one button ("OK", centred at its
        bottom): the boxes are modal, and the main window takes no click while one is up. */
    void dismissAlerts();

    /** Writes a screenshot of the window as PNG. */
    bool screenshot (const juce::File& target);

    /** Sends SIGTERM: the program's quit path. Returns the exit code, or nothing if it hangs. */
    std::optional<int> quitWithSignal (int signalNumber, int timeoutMs = 15000);

    TestProcess& process() noexcept { return child; }
    const juce::File& outputFile() const noexcept { return output; }

private:
    std::string findViewableWindow() const;
    void refreshWindow();
    CommandResult xdotool (std::vector<std::string> arguments) const;

    EnvironmentChanges environment;
    std::string displayName;
    std::string windowId;
    juce::File output;
    TestProcess child;
};
} // namespace rig
