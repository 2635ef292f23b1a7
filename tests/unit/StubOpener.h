#pragma once

#include "RtlTestSupport.h"
#include "TestProcess.h"

/** A stand-in for the desktop's opener, first (and alone) on the search path for its
    lifetime: it records the arguments of every start, each ended by a NUL byte, and opens
    nothing. The order of the starts is not kept. */
class StubOpener
{
public:
    StubOpener()
        : path ("PATH", folder.path().getChildFile ("bin").getFullPathName().toStdString())
    {
        const auto bin = folder.path().getChildFile ("bin");
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        records().createDirectory();
        // Each start writes a file of its own (named by its process id: the stub is alone on the
        // search path, so only the shell's built-ins are at hand), ended by a last "end", so
        // starts that run at the same time never mix their arguments.
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\0' \"$@\" end > '" + records().getFullPathName() + "/'start-$$\n",
                                false,
                                false,
                                "\n");
        script.setExecutePermission (true);
    }

    juce::File records() const { return folder.path().getChildFile ("records"); }

    /** The argument lists of every start so far; waits up to the timeout for the expected count. */
    std::vector<std::vector<juce::String>> starts (size_t expected = 1, int timeoutMs = 5000) const
    {
        std::vector<std::vector<juce::String>> result;
        rig::waitUntil ([&]
                        {
            result = parse();
            return result.size() >= expected; },
                        timeoutMs);
        return result;
    }

    /** The process ids of the starts recorded so far. */
    std::vector<int> processIds() const
    {
        std::vector<int> ids;

        for (const auto& start : records().findChildFiles (juce::File::findFiles, false, "start-*"))
            ids.push_back (start.getFileName().fromFirstOccurrenceOf ("start-", false, false).getIntValue());

        return ids;
    }

    /** Waits a little and tells whether nothing was started. */
    bool nothingStarted() const
    {
        rig::sleepFor (300);
        return parse().empty();
    }

private:
    std::vector<std::vector<juce::String>> parse() const
    {
        std::vector<std::vector<juce::String>> result;

        for (const auto& start : records().findChildFiles (juce::File::findFiles, false, "start-*"))
        {
            juce::MemoryBlock bytes;
            start.loadFileAsData (bytes);
            std::vector<juce::String> arguments;
            const auto* data = static_cast<const char*> (bytes.getData());
            size_t begin = 0;

            for (size_t i = 0; i < bytes.getSize(); ++i)
            {
                if (data[i] == 0)
                {
                    arguments.push_back (juce::String::fromUTF8 (data + begin, (int) (i - begin)));
                    begin = i + 1;
                }
            }

            if (! arguments.empty() && arguments.back() == "end")
            {
                arguments.pop_back();
                result.push_back (arguments);
            }
        }

        return result;
    }

    rtltest::TemporaryFolder folder;
    rtltest::ScopedEnvironmentVariable path;
};
