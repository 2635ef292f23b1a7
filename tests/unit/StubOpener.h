#pragma once

#include "RtlTestSupport.h"
#include "TestProcess.h"

/** A stand-in for the desktop's opener, first (and alone) on the search path for its
    lifetime: it records the arguments of every start, each ended by a NUL byte, and opens
    nothing. */
class StubOpener
{
public:
    StubOpener()
        : path ("PATH", folder.path().getChildFile ("bin").getFullPathName().toStdString())
    {
        const auto bin = folder.path().getChildFile ("bin");
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + record().getFullPathName() + "'\nprintf 'end\\0' >> '"
                                + record().getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);
    }

    juce::File record() const { return folder.path().getChildFile ("record"); }

    /** The argument lists of every start so far; waits up to the timeout for the expected count. */
    std::vector<std::vector<juce::String>> starts (size_t expected = 1, int timeoutMs = 5000) const
    {
        std::vector<std::vector<juce::String>> result;
        rig::waitUntil ([&]
        {
            result = parse();
            return result.size() >= expected;
        }, timeoutMs);
        return result;
    }

    /** Waits a little and tells whether nothing was started. */
    bool nothingStarted() const
    {
        rig::sleepFor (300);
        return ! record().exists();
    }

private:
    std::vector<std::vector<juce::String>> parse() const
    {
        juce::MemoryBlock bytes;
        record().loadFileAsData (bytes);
        std::vector<std::vector<juce::String>> result;
        std::vector<juce::String> current;
        const auto* data = static_cast<const char*> (bytes.getData());
        size_t start = 0;

        for (size_t i = 0; i < bytes.getSize(); ++i)
        {
            if (data[i] != 0)
                continue;

            const auto field = juce::String::fromUTF8 (data + start, (int) (i - start));
            start = i + 1;

            if (field == "end")
            {
                result.push_back (current);
                current.clear();
            }
            else
            {
                current.push_back (field);
            }
        }

        return result;
    }

    rtltest::TemporaryFolder folder;
    rtltest::ScopedEnvironmentVariable path;
};
