// quorvel_jack_delay: copies in_1 to out_1, D samples later, with optional gain, seeded noise
// and polarity inversion. Connected between a program's output and input it makes a loop whose
// latency is exactly known (D plus one JACK period, since the loop crosses one cycle).
//
//   quorvel_jack_delay --delay D [--name NAME] [--gain-db G] [--noise-db N --seed S] [--invert]
//                      [--follow CLIENT] [--drop-at K | --repeat-at K]
//                      [--report-latency N | --report-latency CAPTURE,PLAYBACK]
//
// --drop-at K / --repeat-at K make the loop slip like a clock that loses or gains a sample and
// tells nobody: K samples into each returning signal (counted from its input's first non-silent
// sample) one sample is dropped or repeated, so what follows comes back one sample earlier or
// later. After a second of silence on the input the loop has its own delay again, for the next
// signal.
//
// --report-latency makes the client look like a sound card with a cable from its output back to
// its input: both ports are flagged physical and report a latency as a card's backend does,
// CAPTURE samples on out_1 (the card's capture side) and PLAYBACK on in_1 (its playback side),
// through the latency ranges and through the older single-figure call that jackd's total
// latency still reads. Without it the ports report nothing, like a virtual device.
//
// --follow CLIENT keeps the loop closed around another client: CLIENT:out_1 to in_1 and out_1 to
// CLIENT:in_1, made again whenever those ports reappear (a program that reopens its audio device
// registers new ports), with a "connected CLIENT" line on stdout each time.
//
// Prints "ready" on stdout once its ports exist and it is processing, and "signal" the first time
// its input is not silent (so a test can tell that a program has begun to play); runs until
// SIGTERM/SIGINT, or until the server has gone ("server shut the client down").

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct DelayLine
{
    std::vector<float> buffer;
    size_t writeIndex = 0;
    size_t delay = 0;

    // The slip: -1 drops a sample, +1 repeats one, 0 none; at `slipAt` samples past the onset.
    int slipDirection = 0;
    long slipAt = 0;
    size_t currentDelay = 0;
    uint64_t samplesSeen = 0;
    uint64_t onset = 0;
    bool onsetSeen = false;
    uint64_t silentRun = 0;
    uint64_t rearmAfter = 48000;

    float gain = 1.0f;
    float noiseAmplitude = 0.0f;
    uint64_t noiseState = 1;
    jack_port_t* input = nullptr;
    jack_port_t* output = nullptr;
    std::atomic<bool> heardSignal { false };

    // xorshift64*: cheap, seedable and allocation-free inside the process callback.
    float nextNoise()
    {
        noiseState ^= noiseState >> 12;
        noiseState ^= noiseState << 25;
        noiseState ^= noiseState >> 27;
        const auto bits = (noiseState * 2685821657736338717ull) >> 40; // 24 bits
        return ((float) bits / (float) (1u << 24)) * 2.0f - 1.0f;
    }

    void process (const float* in, float* out, jack_nframes_t frames)
    {
        const auto size = buffer.size();
        bool anySignal = false;

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            anySignal = anySignal || in[i] != 0.0f;
            trackSlip (in[i]);
            buffer[writeIndex] = in[i];
            const auto readIndex = (writeIndex + size - currentDelay) % size;
            auto value = buffer[readIndex] * gain;

            if (noiseAmplitude > 0.0f)
                value += noiseAmplitude * nextNoise();

            out[i] = value;
            writeIndex = (writeIndex + 1) % size;
        }

        if (anySignal)
            heardSignal.store (true, std::memory_order_relaxed);
    }

    /** Moves the read position by one sample once the returning signal is slipAt samples in. */
    void trackSlip (float in)
    {
        const auto now = samplesSeen++;

        if (slipDirection == 0)
            return;

        if (in != 0.0f)
        {
            silentRun = 0;

            if (! onsetSeen)
            {
                onsetSeen = true;
                onset = now;
            }
        }
        else if (onsetSeen && ++silentRun >= rearmAfter)
        {
            onsetSeen = false;
            currentDelay = delay;
        }

        // The sample at onset + k leaves the line at onset + delay + k.
        if (onsetSeen && currentDelay == delay && now == onset + delay + (uint64_t) slipAt)
            currentDelay = slipDirection < 0 ? delay - 1 : delay + 1;
    }
};

std::atomic<bool> quitRequested { false };

void onSignal (int) { quitRequested = true; }

int processCallback (jack_nframes_t frames, void* arg)
{
    auto& line = *static_cast<DelayLine*> (arg);
    auto* in = static_cast<const float*> (jack_port_get_buffer (line.input, frames));
    auto* out = static_cast<float*> (jack_port_get_buffer (line.output, frames));
    line.process (in, out, frames);
    return 0;
}

std::atomic<bool> shutdownCalled { false };

void onShutdown (void*) { shutdownCalled = true; }

/** PipeWire's libjack (0.3.65) calls the shutdown callback for any error the daemon reports,
    even one that leaves the client connected and running: e.g. when another client's port
    vanishes before this one has looked at it, as a program that opens and closes its device in
    a hurry makes happen. So a shutdown counts only once no client can reach the server. A probe
    may also come while the daemon is still busy with what set the error off, or while an earlier
    probe's name is still taken: it is tried a few times, under whatever name the server gives. */
bool serverStillAnswers (const std::string& name)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        jack_status_t status {};

        if (auto* probe = jack_client_open ((name + "_probe").c_str(), JackNoStartServer, &status))
        {
            jack_client_close (probe);
            return true;
        }

        std::printf ("probe got no answer (status 0x%x)\n", (unsigned) status);
        std::fflush (stdout);
        usleep (100000);
    }

    return false;
}

struct ReportedLatency
{
    jack_port_t* input = nullptr;
    jack_port_t* output = nullptr;
    jack_nframes_t capture = 0, playback = 0;
};

/** As a card's backend: what enters in_1 leaves the machine `playback` samples later, and what
    leaves out_1 entered it `capture` samples earlier. Set from the main thread: PipeWire's JACK
    library (0.3.65) deadlocks when a latency callback sets a range while the client
    deactivates. */
void setReportedLatencies (const ReportedLatency& reported)
{
    jack_latency_range_t capture { reported.capture, reported.capture };
    jack_latency_range_t playback { reported.playback, reported.playback };
    jack_port_set_latency_range (reported.output, JackCaptureLatency, &capture);
    jack_port_set_latency_range (reported.input, JackPlaybackLatency, &playback);

    // Clients that read jack_port_get_total_latency get it from the older per-port figure.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    jack_port_set_latency (reported.output, reported.capture);
    jack_port_set_latency (reported.input, reported.playback);
#pragma GCC diagnostic pop
}

/** A client without a latency callback gets jackd's default one, which copies what reaches
    in_1 onto out_1 and so would overwrite the card's figures: the ranges set once stay. */
void keepReportedLatencies (jack_latency_callback_mode_t, void*) {}

/** "N" or "CAPTURE,PLAYBACK"; false when it is neither. */
bool parseReportedLatency (const char* text, ReportedLatency& reported)
{
    char* end = nullptr;
    const auto capture = std::strtol (text, &end, 10);
    auto playback = capture;

    if (end == text || capture < 0)
        return false;

    if (*end == ',')
    {
        const auto* second = end + 1;
        playback = std::strtol (second, &end, 10);

        if (end == second || playback < 0)
            return false;
    }

    if (*end != 0)
        return false;

    reported.capture = (jack_nframes_t) capture;
    reported.playback = (jack_nframes_t) playback;
    return true;
}

/** Closes the loop around another client's first ports when they exist and are not yet
    connected to ours; true when it made a connection. */
bool connectToFollowedClient (jack_client_t* client, const DelayLine& line, const std::string& followed)
{
    const auto theirOutput = followed + ":out_1";
    const auto theirInput = followed + ":in_1";

    if (jack_port_by_name (client, theirOutput.c_str()) == nullptr || jack_port_by_name (client, theirInput.c_str()) == nullptr)
        return false;

    auto connected = false;

    if (! jack_port_connected_to (line.input, theirOutput.c_str()))
        connected |= jack_connect (client, theirOutput.c_str(), jack_port_name (line.input)) == 0;

    if (! jack_port_connected_to (line.output, theirInput.c_str()))
        connected |= jack_connect (client, jack_port_name (line.output), theirInput.c_str()) == 0;

    return connected;
}

[[noreturn]] void usage()
{
    std::fprintf (stderr, "usage: quorvel_jack_delay --delay D [--name NAME] [--gain-db G] "
                          "[--noise-db N] [--seed S] [--invert] [--follow CLIENT] "
                          "[--drop-at K | --repeat-at K] [--report-latency N[,PLAYBACK]]\n");
    std::exit (2);
}
} // namespace

int main (int argc, char** argv)
{
    std::string name = "quorvel_delay";
    long delay = -1;
    double gainDb = 0.0;
    double noiseDb = -1000.0;
    unsigned long long seed = 1;
    bool invert = false;
    std::string followed;
    int slipDirection = 0;
    long slipAt = 0;
    ReportedLatency reported;
    bool reportLatency = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto next = [&]() -> const char*
        { if (i + 1 >= argc) usage(); return argv[++i]; };

        if (arg == "--delay")
            delay = std::strtol (next(), nullptr, 10);
        else if (arg == "--name")
            name = next();
        else if (arg == "--gain-db")
            gainDb = std::strtod (next(), nullptr);
        else if (arg == "--noise-db")
            noiseDb = std::strtod (next(), nullptr);
        else if (arg == "--seed")
            seed = std::strtoull (next(), nullptr, 10);
        else if (arg == "--invert")
            invert = true;
        else if (arg == "--follow")
            followed = next();
        else if (arg == "--drop-at")
        {
            slipDirection = -1;
            slipAt = std::strtol (next(), nullptr, 10);
        }
        else if (arg == "--repeat-at")
        {
            slipDirection = 1;
            slipAt = std::strtol (next(), nullptr, 10);
        }
        else if (arg == "--report-latency")
        {
            if (! parseReportedLatency (next(), reported))
                usage();

            reportLatency = true;
        }
        else
            usage();
    }

    // A dropped sample needs one of delay to give up.
    if (delay < 0 || slipAt < 0 || (slipDirection < 0 && delay < 1))
        usage();

    DelayLine line;
    line.delay = (size_t) delay;
    line.currentDelay = line.delay;
    line.slipDirection = slipDirection;
    line.slipAt = slipAt;
    line.buffer.assign ((size_t) delay + 2, 0.0f);
    line.gain = (float) std::pow (10.0, gainDb / 20.0) * (invert ? -1.0f : 1.0f);
    line.noiseAmplitude = noiseDb > -500.0 ? (float) std::pow (10.0, noiseDb / 20.0) : 0.0f;
    line.noiseState = seed == 0 ? 1 : seed;

    jack_status_t status {};
    auto* client = jack_client_open (name.c_str(), JackNoStartServer, &status);

    if (client == nullptr)
    {
        std::fprintf (stderr, "quorvel_jack_delay: cannot connect to the JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    line.rearmAfter = jack_get_sample_rate (client);
    const unsigned long cardFlags = reportLatency ? JackPortIsPhysical | JackPortIsTerminal : 0;
    line.input = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | cardFlags, 0);
    line.output = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | cardFlags, 0);

    if (line.input == nullptr || line.output == nullptr)
    {
        std::fprintf (stderr, "quorvel_jack_delay: cannot register ports\n");
        jack_client_close (client);
        return 1;
    }

    jack_set_process_callback (client, processCallback, &line);

    if (reportLatency)
    {
        reported.input = line.input;
        reported.output = line.output;
        jack_set_latency_callback (client, keepReportedLatencies, nullptr);
        setReportedLatencies (reported);
    }
    jack_on_shutdown (client, onShutdown, nullptr);
    std::signal (SIGTERM, onSignal);
    std::signal (SIGINT, onSignal);

    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "quorvel_jack_delay: cannot activate\n");
        jack_client_close (client);
        return 1;
    }

    if (reportLatency)
    {
        setReportedLatencies (reported);
        jack_recompute_total_latencies (client);
    }

    std::printf ("ready %s\n", jack_get_client_name (client));
    std::fflush (stdout);

    bool signalReported = false;

    bool serverShutUsDown = false;

    while (! quitRequested)
    {
        if (shutdownCalled.exchange (false))
        {
            if (! serverStillAnswers (name))
            {
                serverShutUsDown = true;
                break;
            }

            std::printf ("shutdown called, but the server still answers: carrying on\n");
            std::fflush (stdout);
        }

        if (! signalReported && line.heardSignal.load (std::memory_order_relaxed))
        {
            std::printf ("signal\n");
            std::fflush (stdout);
            signalReported = true;
        }

        if (! followed.empty() && connectToFollowedClient (client, line, followed))
        {
            std::printf ("connected %s\n", followed.c_str());
            std::fflush (stdout);
        }

        usleep (5000);
    }

    // Said, so that a loop that vanished under a test can be told from one that was stopped.
    if (serverShutUsDown)
    {
        std::printf ("server shut the client down\n");
        std::fflush (stdout);
    }

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
