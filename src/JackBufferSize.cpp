/*
 * Loads libjack at run time and keeps one JACK client of its own, through which the server's
 * buffer size is read and set. library() resolves the six entry points once and all instances
 * share them. open() must succeed before setBufferSize can act, and close() releases the client;
 * open and the destructor both call it. A shutdown callback only raises serverGone, which
 * setBufferSize checks before calling into libjack.
 */
#include "JackBufferSize.h"

#include <dlfcn.h>
#include <jack/types.h>

// Pointers to the six libjack calls, filled by dlsym; library() returns null rather than a Library
// with any of them missing.
struct JackBufferSize::Library
{
    using ClientOpen = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
    using ClientClose = int (*) (jack_client_t*);
    using Activate = int (*) (jack_client_t*);
    using OnShutdown = void (*) (jack_client_t*, JackShutdownCallback, void*);
    using GetBufferSize = jack_nframes_t (*) (jack_client_t*);
    using SetBufferSize = int (*) (jack_client_t*, jack_nframes_t);

    ClientOpen clientOpen = nullptr;
    ClientClose clientClose = nullptr;
    Activate activate = nullptr;
    OnShutdown onShutdown = nullptr;
    GetBufferSize getBufferSize = nullptr;
    SetBufferSize setBufferSize = nullptr;
};

const JackBufferSize::Library* JackBufferSize::library()
{
    // Loaded once and never unloaded, as JUCE does: libjack's threads may outlive a client.
    static const auto loaded = []() -> std::unique_ptr<Library>
    {
        // Tries libjack.so.0 first and falls back to libjack.so.
        auto* handle = dlopen ("libjack.so.0", RTLD_LAZY);

        if (handle == nullptr)
            handle = dlopen ("libjack.so", RTLD_LAZY);

        if (handle == nullptr)
            return nullptr;

        auto functions = std::make_unique<Library>();
        functions->clientOpen = reinterpret_cast<Library::ClientOpen> (dlsym (handle, "jack_client_open"));
        functions->clientClose = reinterpret_cast<Library::ClientClose> (dlsym (handle, "jack_client_close"));
        functions->activate = reinterpret_cast<Library::Activate> (dlsym (handle, "jack_activate"));
        functions->onShutdown = reinterpret_cast<Library::OnShutdown> (dlsym (handle, "jack_on_shutdown"));
        functions->getBufferSize = reinterpret_cast<Library::GetBufferSize> (dlsym (handle, "jack_get_buffer_size"));
        functions->setBufferSize = reinterpret_cast<Library::SetBufferSize> (dlsym (handle, "jack_set_buffer_size"));

        // One missing symbol makes the whole library unavailable, so a non-null Library always has
        // all six pointers set.
        if (functions->clientOpen == nullptr || functions->clientClose == nullptr || functions->activate == nullptr || functions->onShutdown == nullptr
            || functions->getBufferSize == nullptr || functions->setBufferSize == nullptr)
            return nullptr;

        return functions;
    }();

    // The lambda runs once per program; a failed load stays null, so isLibraryAvailable never
    // retries it.
    return loaded.get();
}

bool JackBufferSize::isLibraryAvailable()
{
    return library() != nullptr;
}

JackBufferSize::JackBufferSize() = default;

JackBufferSize::~JackBufferSize()
{
    close();
}

juce::String JackBufferSize::open (const juce::String& clientName)
{
    close();
    const auto* jack = library();

    if (jack == nullptr)
        return "libjack could not be loaded";

    jack_status_t status {};
    // JackNoStartServer only connects to a server that is already running and never launches one;
    // status says why when null comes back.
    auto* newClient = jack->clientOpen (clientName.toRawUTF8(), JackNoStartServer, &status);

    if (newClient == nullptr)
        return "no JACK server answered (status 0x" + juce::String::toHexString ((int) status) + ")";

    // Cleared before the new callback is registered, because an earlier client's shutdown may have
    // left it set.
    serverGone = false;
    jack->onShutdown (newClient, serverShutDown, this);

    // PipeWire's libjack sets the size as a property of the client's own node, which the graph
    // only heeds from a node that takes part in it; jackd does not mind an active client
    // without ports.
    if (jack->activate (newClient) != 0)
    {
        // Closed here because the client is not yet stored in client, so close() would not reach
        // it.
        jack->clientClose (newClient);
        return "the JACK server did not let a client take part";
    }

    client = newClient;
    return {};
}

void JackBufferSize::close()
{
    if (client == nullptr)
        return;

    // library() cannot be null here: client is only ever set after the library has loaded.
    library()->clientClose (static_cast<jack_client_t*> (client));
    client = nullptr;
}

void JackBufferSize::serverShutDown (void* self)
{
    // On libjack's thread: only the flag is touched here.
    static_cast<JackBufferSize*> (self)->serverGone = true;
}

int JackBufferSize::getBufferSize() const
{
    if (! isServerRunning())
        return 0;

    // Converted from jack_nframes_t to int; 0 stands for no running server.
    return (int) library()->getBufferSize (static_cast<jack_client_t*> (client));
}

juce::String JackBufferSize::setBufferSize (int samples)
{
    if (! isOpen())
        return "no JACK client is open";

    if (serverGone)
        return "the JACK server has shut down";

    // Zero and negative sizes are rejected before the cast to unsigned jack_nframes_t, where -1
    // would become a huge frame count.
    if (samples <= 0)
        return "a buffer size of " + juce::String (samples) + " samples is no size";

    // Any nonzero return counts as a refusal, and its code is kept in the message.
    if (const auto error = library()->setBufferSize (static_cast<jack_client_t*> (client), (jack_nframes_t) samples); error != 0)
        return "the JACK server refused a buffer size of " + juce::String (samples) + " samples (error " + juce::String (error) + ")";

    return {};
}
