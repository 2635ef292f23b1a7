#pragma once

#include "Main.h"

#include <gtest/gtest.h>

/** Creates the application object, as the program's entry point would, without running it:
    components reach their long-lived objects through it. */
class ApplicationFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        application = std::make_unique<QuorvelApplication>();
    }

    void TearDown() override
    {
        application = nullptr;
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    std::unique_ptr<QuorvelApplication> application;
};
