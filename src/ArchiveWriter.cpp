/*
 * Runs one background thread that takes the latest queued save, writes it to a temporary file
 * beside its target and renames it over the target. save and the thread share waiting, lastAsked,
 * lastDone and stopping under one mutex, and one condition variable wakes both the thread and any
 * caller of waitUntilWritten. The constructor starts the thread at once; the destructor sets
 * stopping and joins, after the waiting job is written.
 */
#include "ArchiveWriter.h"

ArchiveWriter::ArchiveWriter (std::function<void (juce::int64)> onWrittenToCall)
    : juce::Thread ("Archive writer"), onWritten (std::move (onWrittenToCall))
{
    startThread();
}

ArchiveWriter::~ArchiveWriter()
{
    {
        const std::scoped_lock guard (lock);
        stopping = true;
    }

    changed.notify_all();
    stopThread (-1);
}

juce::int64 ArchiveWriter::save (const juce::File& target, Parts parts)
{
    juce::int64 number = 0;

    {
        const std::scoped_lock guard (lock);
        number = ++lastAsked;
        // Overwriting waiting drops an unwritten earlier job; its number was still counted, so
        // lastDone jumps past it once the later job is done.
        waiting = Job { target, std::move (parts), number };
    }

    changed.notify_all();
    return number;
}

void ArchiveWriter::waitUntilWritten()
{
    std::unique_lock guard (lock);
    // lastDone only takes job numbers, and a waiting job always carries the highest number asked,
    // so equality means nothing is pending.
    changed.wait (guard, [this]
                  { return lastDone == lastAsked; });
}

juce::int64 ArchiveWriter::lastWritten() const
{
    const std::scoped_lock guard (lock);
    return lastDone;
}

bool ArchiveWriter::write (const juce::File& target, const Parts& parts)
{
    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        for (const auto& part : parts)
            out << part;

        // Flushing syncs the file to the disk before it replaces the target.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

void ArchiveWriter::run()
{
    for (;;)
    {
        Job job;

        {
            std::unique_lock guard (lock);
            changed.wait (guard, [this]
                          { return waiting.has_value() || stopping; });

            // Stopping still writes what waits: a save asked for is never dropped.
            if (! waiting.has_value())
                return;

            job = std::move (*waiting);
            waiting.reset();
        }

        write (job.target, job.parts);

        {
            const std::scoped_lock guard (lock);
            lastDone = job.number;
        }

        changed.notify_all();

        if (onWritten != nullptr)
            onWritten (job.number);
    }
}
