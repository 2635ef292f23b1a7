#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

/** Writes whole files on a thread of its own, so that the thread asking for a save goes on
    while the disk works. A file is written beside its target, synced and renamed over it: a
    kill at any moment leaves the previous file or the new one, whole.

    Saves are written in the order they were asked for. A save asked for while an earlier one
    still waits replaces it, since each holds the whole file: the later bytes are what the
    earlier write would have been overwritten with. */
class ArchiveWriter : private juce::Thread
{
public:
    /** The text of a file, in parts that are written one after the other. Strings share their
        text, so handing a kept text to the writer copies no bytes. */
    using Parts = std::vector<juce::String>;

    /** onWritten is called on the writer's thread after each save is in place (or has failed,
        leaving the previous file), with the save's number. */
    explicit ArchiveWriter (std::function<void (juce::int64 saveNumber)> onWritten);

    /** Finishes the save that waits, if any, before it returns. */
    ~ArchiveWriter() override;

    /** Queues a save and returns its number at once; numbers rise with each call. */
    juce::int64 save (const juce::File& target, Parts parts);

    /** Blocks until every save asked for so far is in place or has failed. */
    void waitUntilWritten();

    /** The number of the last save that is done. */
    juce::int64 lastWritten() const;

    /** Writes the parts beside the target, syncs them and renames them over it. False, with the
        target left as it was, when any step fails. */
    static bool write (const juce::File& target, const Parts& parts);

private:
    struct Job
    {
        juce::File target;
        Parts parts;
        juce::int64 number = 0;
    };

    void run() override;

    const std::function<void (juce::int64)> onWritten;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::optional<Job> waiting;
    juce::int64 lastAsked = 0, lastDone = 0;
    bool stopping = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArchiveWriter)
};
