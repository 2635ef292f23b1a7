#pragma once

#include "FakeAudioDeviceType.h"
#include "Main.h"

#include <gtest/gtest.h>

/** Creates the application object, as the program's entry point would, without running it,
    and installs its look-and-feel as the default one, as its start does: components reach
    their long-lived objects and their colours through it. */
class ApplicationFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
        { return nullptr; };
        application = std::make_unique<QuorvelApplication>();
        juce::LookAndFeel::setDefaultLookAndFeel (&application->lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        application = nullptr;
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    /** Opens a fake device on the application's device manager, its output looped back to its
        input 512 samples later and running four times faster than real time, with the engine
        playing and recording through it, as the program's start-up does with a real one. */
    void openFastFakeLoop()
    {
        rig::FakeDeviceSettings settings;
        settings.loopDelay = 512;
        settings.speed = 4.0;
        auto& manager = application->deviceManager;
        manager.addAudioDeviceType (std::make_unique<rig::FakeAudioDeviceType> ("Fake Audio", std::vector<rig::FakeDeviceSettings> { settings }));
        ASSERT_EQ (manager.initialiseWithDefaultDevices (1, 1), "");
        ASSERT_NE (rig::currentFakeDevice (manager), nullptr);
        manager.addAudioCallback (&application->sweepTester);
    }

    std::unique_ptr<QuorvelApplication> application;
};
