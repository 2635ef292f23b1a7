#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** A JACK client of the program's own that reads and sets the server's buffer size. JUCE's
    JACK device keeps its client to itself and offers only the size the server runs at, so a
    sweep over buffer sizes on JACK has to step the server through a client like this one.

    libjack is loaded at run time as JUCE loads it: a machine without JACK still starts, and
    the library the environment leads to (PipeWire's under pw-jack) is the one that answers.

    Closing the client does not set anything back: the owner sets the original size first. */
class JackBufferSize
{
public:
    JackBufferSize();
    ~JackBufferSize();

    /** Connects to the server the environment names, without ever starting one. Returns why it
        could not, or an empty text once connected. */
    juce::String open (const juce::String& clientName);
    void close();

    bool isOpen() const noexcept { return client != nullptr; }

    /** False once the server has gone away under the client. */
    bool isServerRunning() const noexcept { return isOpen() && ! serverGone.load(); }

    /** The server's size now; 0 without a server. */
    int getBufferSize() const;

    /** Asks the server to run at this size. Returns why it did not, or an empty text once the
        server has accepted it (its clients may still run a few blocks at the old size). */
    juce::String setBufferSize (int samples);

    /** Whether libjack can be loaded on this machine at all. */
    static bool isLibraryAvailable();

private:
    struct Library;
    static const Library* library();
    static void serverShutDown (void* self);

    void* client = nullptr;
    std::atomic<bool> serverGone { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackBufferSize)
};
