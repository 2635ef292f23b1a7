#include "EngineWatch.h"
#include "SettingsScanRunner.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>

namespace
{
using rig::runMessageLoopUntil;

// A process loads libjack once, from the library path it started with: the sweep on a PipeWire
// graph runs in a process of its own, this test binary started again with PipeWire's libjack
// first on that path, as pw-jack starts a program.
const char* const insideVariable = "QUORVEL_SWEEP_INSIDE_PIPEWIRE";
const std::string loopName = "quorvel_loop";
constexpr int loopDelay = 100;
constexpr int graphQuantum = 256;

TEST (SweepInsidePipeWireGraph, ReadsTheDelayPlusOneQuantumAtEverySize)
{
    if (std::getenv (insideVariable) == nullptr)
        GTEST_SKIP() << "run by SweepOnPipeWireGraph in a process of its own";

    juce::AudioDeviceManager manager;
    juce::AudioDeviceManager::AudioDeviceSetup preferred;
    preferred.inputDeviceName = loopName;
    preferred.outputDeviceName = loopName;
    ASSERT_EQ (manager.initialise (1, 1, nullptr, false, {}, &preferred), "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");
    ASSERT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), graphQuantum);

    auto setup = manager.getAudioDeviceSetup();
    setup.inputChannels = 1;
    setup.outputChannels = 1;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");

    // PipeWire's libjack links the ports on its own thread, and JUCE counts a channel as active
    // once its port is connected.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { auto* device = manager.getCurrentAudioDevice();
                                        return device != nullptr && ! device->getActiveInputChannels().isZero() && ! device->getActiveOutputChannels().isZero(); },
                                      5000));

    SweepTester engine { manager };
    manager.addAudioCallback (&engine);
    SettingsScanRunner runner (manager, engine);
    runner.settlingMs = 300;

    struct Intake : juce::ChangeListener
    {
        Intake (SweepTester& e, SettingsScanRunner& r)
            : engine (e), scan (r) { engine.addChangeListener (this); }
        ~Intake() override { engine.removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (scan.isAwaitingMeasurement())
                scan.measurementEnded (engine.getLatestResult());
        }

        SweepTester& engine;
        SettingsScanRunner& scan;
    } intake (engine, runner);

    std::vector<SettingsScan::Attempt> attempts;
    std::vector<SettingsScanRunner::Outcome> outcomes;
    runner.onAttempt = [&] (const SettingsScan::Attempt& attempt)
    { attempts.push_back (attempt); };
    runner.onFinished = [&] (const SettingsScanRunner::Outcome& outcome)
    { outcomes.push_back (outcome); };

    // A graph on a busy machine misses a deadline now and then, and a measurement with an xrun
    // is rightly flagged: those sizes are swept again, a few times at most.
    std::vector<int> sizesLeft { 64, 128, 256, 512, 1024 };
    std::map<int, int> readings;

    for (int round = 1; round <= 8 && ! sizesLeft.empty(); ++round)
    {
        SettingsScan::Selection selection;
        selection.sampleRates.add (48000.0);
        selection.bufferSizes.addArray (sizesLeft.data(), (int) sizesLeft.size());
        selection.reopenBetweenRepeats = false;
        attempts.clear();
        outcomes.clear();

        ASSERT_EQ (runner.start (selection), "");
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return ! outcomes.empty(); },
                                          120000));
        ASSERT_EQ (outcomes.front().ending, SettingsScan::Ending::completed) << outcomes.front().summary;
        EXPECT_EQ (outcomes.front().restoreError, "");
        ASSERT_EQ (attempts.size(), sizesLeft.size());
        sizesLeft.clear();

        for (const auto& attempt : attempts)
        {
            const auto size = attempt.step.bufferSize;

            if (attempt.result.xRunOccurred)
            {
                sizesLeft.push_back (size);
                continue;
            }

            EXPECT_EQ (SettingsScan::failureReason (attempt), "") << size << " samples";
            EXPECT_EQ (attempt.result.bufferSizeSamples, size) << "the graph ran at the new quantum";
            EXPECT_EQ (attempt.result.latencySamples, loopDelay + size) << size << " samples";
            readings[size] = attempt.result.latencySamples;
        }
    }

    EXPECT_TRUE (sizesLeft.empty()) << "every round had an xrun at " << sizesLeft.front() << " samples";
    EXPECT_EQ (readings.size(), 5u);

    for (const auto& [size, reading] : readings)
        std::cout << "quantum " << size << ": read " << reading << std::endl;

    manager.removeAudioCallback (&engine);
    manager.closeAudioDevice();
}

TEST (SweepOnPipeWireGraph, StepsTheQuantumThroughPipeWiresLibjackAndLeavesTheOriginalSet)
{
    if (const auto reason = rig::PipeWireServer::missingPackagesReason(); ! reason.empty())
        GTEST_SKIP() << reason;

    rig::PipeWireServer::Options options;
    options.quantum = graphQuantum;
    rig::PipeWireServer server (options);

    if (! server.isRunning())
        GTEST_SKIP() << "the private PipeWire daemon did not start: " << server.daemonLog();

    // A card-like loop: its ports report latencies, so that the engine's window reaches the
    // loop at every quantum of the sweep.
    rig::JackDelayClient::Options loopOptions;
    loopOptions.name = loopName;
    loopOptions.delay = loopDelay;
    loopOptions.reportedLatency = rig::JackDelayClient::Options::ReportedLatency { 1024, 2048 };
    const rig::JackDelayClient loop (server.environment(), loopOptions);
    ASSERT_TRUE (loop.isReady());

    auto environment = server.environment();
    environment[insideVariable] = "1";
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto inside = rig::runCommand ({ self, "--gtest_filter=SweepInsidePipeWireGraph.*" }, environment, 280000);

    EXPECT_EQ (inside.exitCode, 0) << inside.output;
    EXPECT_NE (inside.output.find ("[  PASSED  ] 1 test"), std::string::npos) << inside.output;

    for (const auto& line : juce::StringArray::fromLines (inside.output))
        if (line.startsWith ("quantum "))
            std::cout << line << std::endl;

    // The sweep's client has closed, and with it the size it set: the graph runs at the
    // original one.
    EXPECT_EQ (juce::String (server.jackCommand ({ "jack_bufsize" }).output).trim(), juce::String (graphQuantum));
}
} // namespace
