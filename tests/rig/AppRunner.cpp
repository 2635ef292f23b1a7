/*
 * Starts the built program as a child process and drives it from outside through X tools on its
 * display. The constructor fixes the child's environment: the home's variables, DISPLAY, JACK
 * variables that keep it off any audio server but the test's own, then the caller's changes over
 * all of these. Input and inspection calls go through xdotool, xwininfo and import with only
 * DISPLAY set. The last window id found is cached in windowId, and most calls refresh it first
 * because the program's window can be destroyed and made again while it runs.
 */
#include "AppRunner.h"

#include <csignal>

namespace rig
{
AppRunner::AppRunner (const TemporaryHome& home, const XvfbServer& display, EnvironmentChanges extraEnvironment)
    : AppRunner (home, display.display(), std::move (extraEnvironment))
{
}

AppRunner::AppRunner (const TemporaryHome& home, std::string displayNameToUse, EnvironmentChanges extraEnvironment)
    : environment (home.environment()), displayName (std::move (displayNameToUse))
{
    // DISPLAY is set before the caller's changes, so an entry in extraEnvironment still wins over
    // it.
    environment["DISPLAY"] = displayName;

    // Without a server of the test's own, the program must not reach any other audio server.
    if (extraEnvironment.count ("JACK_DEFAULT_SERVER") == 0)
        environment["JACK_DEFAULT_SERVER"] = "quorvel_no_server";

    // Set unconditionally here, but the loop below runs afterwards and can still replace it.
    environment["JACK_NO_START_SERVER"] = "1";

    // Applied last, so any name given here overrides the home's value and every default set above.
    for (auto& [name, value] : extraEnvironment)
        environment[name] = value;

    // Passed to each start call as the file for the child's output, inside the temporary home so
    // it goes away with it.
    output = home.path().getChildFile ("quorvel-output.txt");
}

AppRunner::~AppRunner()
{
    child.stop();
}

bool AppRunner::start()
{
    return child.start ({ builtProgram().getFullPathName().toStdString() }, environment, output.getFullPathName().toStdString());
}

bool AppRunner::start (const std::vector<std::string>& launcher)
{
    auto arguments = launcher;
    // The launcher's own words come first and the program path last, so the launcher receives the
    // program as its final argument.
    arguments.push_back (builtProgram().getFullPathName().toStdString());
    return child.start (arguments, environment, output.getFullPathName().toStdString());
}

CommandResult AppRunner::xdotool (std::vector<std::string> arguments) const
{
    arguments.insert (arguments.begin(), "xdotool");
    return runCommand (arguments, { { "DISPLAY", displayName } }, 10000);
}

std::string AppRunner::findViewableWindow() const
{
    // The anchored pattern matches only a title that is exactly "Quorvel"; xdotool prints one id
    // per line, and an empty trimmed result gives a single empty entry, skipped below.
    const auto found = juce::StringArray::fromLines (juce::String (xdotool ({ "search", "--name", "^Quorvel$" }).output).trim());

    for (const auto& id : found)
    {
        if (id.isEmpty())
            continue;

        // JUCE maps a window before its first paint, and makes it anew when its title bar
        // settings change: only a viewable one counts.
        const auto info = runCommand ({ "xwininfo", "-id", id.toStdString() }, { { "DISPLAY", displayName } });

        if (juce::String (info.output).contains ("IsViewable"))
            return id.toStdString();
    }

    return {};
}

std::string AppRunner::waitForWindow (int timeoutMs)
{
    waitUntil ([this]
               {
        // Returning true here ends the wait early when the program has died, so windowId is left
        // as the last search found it, possibly empty.
        if (! child.isRunning())
            return true;

        windowId = findViewableWindow();
        return ! windowId.empty(); },
               timeoutMs,
               100);

    return windowId;
}

void AppRunner::refreshWindow()
{
    // The window may be between two incarnations: wait for the new one.
    waitUntil ([this]
               {
        auto current = findViewableWindow();

        // With no viewable window the old windowId is kept; if the wait times out, callers go on
        // with that stale id.
        if (current.empty())
            return ! child.isRunning();

        windowId = current;
        return true; },
               5000,
               50);
}

std::optional<AppRunner::Geometry> AppRunner::windowGeometry()
{
    refreshWindow();

    if (windowId.empty())
        return std::nullopt;

    auto result = runCommand ({ "xwininfo", "-id", windowId }, { { "DISPLAY", displayName } });

    if (result.exitCode != 0)
    {
        // The window may have been replaced between the refresh and the query, making the id
        // invalid: look it up once more and retry a single time.
        refreshWindow();
        result = runCommand ({ "xwininfo", "-id", windowId }, { { "DISPLAY", displayName } });

        if (result.exitCode != 0)
            return std::nullopt;
    }

    const juce::String text (result.output);
    // Takes the rest of the line after a label and reads its integer, e.g. "  Width: 800" gives
    // 800; a label that is absent gives 0.
    auto valueOf = [&text] (const char* label)
    {
        return text.fromFirstOccurrenceOf (label, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue();
    };

    return Geometry { valueOf ("Absolute upper-left X:"), valueOf ("Absolute upper-left Y:"), valueOf ("Width:"), valueOf ("Height:") };
}

bool AppRunner::clickAt (int x, int y, int button)
{
    refreshWindow();
    return xdotool ({ "mousemove", "--window", windowId, std::to_string (x), std::to_string (y), "click", std::to_string (button) }).exitCode == 0;
}

bool AppRunner::doubleClickAt (int x, int y)
{
    refreshWindow();
    return xdotool ({ "mousemove", "--window", windowId, std::to_string (x), std::to_string (y), "click", "--repeat", "2", "--delay", "80", "1" }).exitCode == 0;
}

bool AppRunner::clickUntil (int x, int y, const std::function<bool()>& clickTookEffect, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // A failed xdotool call ends the loop at once instead of spending the remaining attempts.
        if (! clickAt (x, y))
            return false;

        // Each attempt waits up to 1500 ms, so three attempts that all miss take about 4.5 s plus
        // the clicks.
        if (waitUntil (clickTookEffect, 1500, 100))
            return true;
    }

    return false;
}

bool AppRunner::pressButtonAt (int x, int y)
{
    refreshWindow();
    return xdotool ({ "mousemove", "--window", windowId, std::to_string (x), std::to_string (y), "mousedown", "1" }).exitCode == 0;
}

bool AppRunner::releaseButton()
{
    // No window is named: the button comes up wherever the pointer is now.
    return xdotool ({ "mouseup", "1" }).exitCode == 0;
}

bool AppRunner::pressKeys (const std::vector<std::string>& keys)
{
    refreshWindow();
    // Real key events (XTEST) to the focused window: some toolkits ignore sent events.
    std::vector<std::string> arguments { "windowfocus", windowId, "key", "--delay", "40" };
    arguments.insert (arguments.end(), keys.begin(), keys.end());
    return xdotool (arguments).exitCode == 0;
}

bool AppRunner::typeText (const std::string& text)
{
    refreshWindow();
    return xdotool ({ "windowfocus", windowId, "type", "--delay", "20", text }).exitCode == 0;
}

std::optional<long> AppRunner::residentKilobytes() const
{
    const auto status = juce::File ("/proc/" + juce::String (child.pid()) + "/status").loadFileAsString();
    // The status line reads like "VmRSS:   12345 kB"; after trimming, the integer parse takes the
    // leading digits, 12345. A process that is gone has no such file, so the text is empty and
    // nothing is returned.
    const auto line = status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();

    if (line.isEmpty())
        return std::nullopt;

    return (long) line.getLargeIntValue();
}

bool AppRunner::scrollAt (int x, int y, bool up, bool withCtrl)
{
    refreshWindow();
    std::vector<std::string> arguments { "mousemove", "--window", windowId, std::to_string (x), std::to_string (y) };

    if (withCtrl)
        arguments.insert (arguments.end(), { "keydown", "Control_L" });

    // X reports the wheel as buttons 4 (up) and 5 (down); Control is held only around this click.
    arguments.insert (arguments.end(), { "click", up ? "4" : "5" });

    if (withCtrl)
        arguments.insert (arguments.end(), { "keyup", "Control_L" });

    return xdotool (arguments).exitCode == 0;
}

void AppRunner::dismissAlerts()
{
    const auto titledWindows = [&]
    {
        // The name pattern "." matches any visible window with a non-empty title.
        auto ids = juce::StringArray::fromLines (juce::String (xdotool ({ "search", "--onlyvisible", "--name", "." }).output).trim());
        ids.removeEmptyStrings();
        return ids;
    };

    for (const auto& id : titledWindows())
    {
        if (juce::String (xdotool ({ "getwindowname", id.toStdString() }).output).trim() == "Quorvel")
            continue;

        int width = 0, height = 0;

        for (const auto& line : juce::StringArray::fromLines (juce::String (xdotool ({ "getwindowgeometry", "--shell", id.toStdString() }).output)))
        {
            if (line.startsWith ("WIDTH="))
                width = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            else if (line.startsWith ("HEIGHT="))
                height = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        }

        // Aims at the horizontal centre, 28 pixels above the bottom edge; for a 400 by 150 box
        // that is (200, 122).
        xdotool ({ "mousemove", "--window", id.toStdString(), std::to_string (width / 2), std::to_string (height - 28), "click", "1" });
    }

    // Done once only the main window's title is left among visible titled windows.
    waitUntil ([&]
               { return titledWindows().size() <= 1; },
               3000,
               100);
}

bool AppRunner::screenshot (const juce::File& target)
{
    refreshWindow();
    // Deleting first means existsAsFile below proves this run wrote the file; with no window id
    // the whole root window is captured.
    target.deleteFile();
    return runCommand ({ "import", "-window", windowId.empty() ? "root" : windowId, target.getFullPathName().toStdString() },
                       { { "DISPLAY", displayName } },
                       20000)
                   .exitCode
               == 0
           && target.existsAsFile();
}

std::optional<int> AppRunner::quitWithSignal (int signalNumber, int timeoutMs)
{
    child.sendSignal (signalNumber);
    return child.waitForExit (timeoutMs);
}
} // namespace rig
