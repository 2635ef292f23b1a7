/*
 * Shared helpers for the unit tests: a self-deleting temporary folder that holds the results
 * archive, a scoped environment variable for HOME, TZ and the like, POSIX time-zone rules, a fixed
 * sample RtlResult and an exact member-by-member comparison. Tests pair ScopedEnvironmentVariable
 * with zones to fix how local times are formatted. They build RtlResults on
 * TemporaryFolder::archive so that only the temporary folder is written. expectSameResult relies
 * on sameFloat, so round-trip checks tell NaN and the sign of zero apart.
 */
#pragma once

#include "RtlTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdlib.h>
#include <string>

namespace rtltest
{
/** A fresh folder in the temporary directory, removed with everything in it at the end. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        // mkdtemp picks and creates the name in one step: test processes run side by side.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvel_results_XXXXXX").getFullPathName().toStdString();

        // mkdtemp overwrites the six X's inside pattern's own buffer, so pattern then holds the
        // created name. folder is set only when this succeeds.
        if (mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
    }

    // Removes the folder and everything a test left in it.
    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File& path() const noexcept { return folder; }
    // Only a path: the file itself is not created here.
    juce::File archive() const { return folder.getChildFile ("Log table data archive.xml"); }

    /** Files in the folder other than the archive itself (kept copies, leftovers). */
    juce::Array<juce::File> otherFiles() const
    {
        juce::Array<juce::File> found;

        // Not recursive (false), and directories count as well as files, so leftover subfolders
        // are reported too.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile() != archive())
                found.add (entry.getFile());

        return found;
    }

private:
    juce::File folder;
};

/** Sets (or removes) an environment variable for the scope, restoring it afterwards. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, std::optional<std::string> value)
        : name (variableName)
    {
        // The value is copied into a std::string now, since a later setenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv (name))
            previous = old;

        apply (value);
    }

    // If the variable was unset at construction, previous is empty and apply removes it again.
    ~ScopedEnvironmentVariable() { apply (previous); }

private:
    void apply (const std::optional<std::string>& value)
    {
        if (value.has_value())
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);

        tzset(); // the C library reads TZ only here
    }

    // Only the pointer is kept, so the string passed in must outlive this object. String literals
    // do.
    const char* name;
    std::optional<std::string> previous;
};

/** Time zones as POSIX rules, so no zone database is needed. */
namespace zones
{
    inline constexpr const char* utc = "UTC0";
    // POSIX offsets count west of UTC, so "-1" is one hour east. The M rules start summer time on
    // the last Sunday of March and end it on the last Sunday of October.
    inline constexpr const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    inline constexpr const char* losAngeles = "PST8PDT,M3.2.0,M11.1.0";
    inline constexpr const char* newfoundland = "NST3:30NDT,M3.2.0,M11.1.0";
    inline constexpr const char* india = "IST-5:30";
    // Angle brackets quote zone names that contain digits and signs, which bare POSIX names can't
    // hold.
    inline constexpr const char* chatham = "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45";
    // An offset with seconds, so it is not a whole number of minutes.
    inline constexpr const char* localMeanTime = "LMT-0:53:28";
} // namespace zones

inline juce::Time utcTime (int year, int month, int day, int hours, int minutes, int seconds, int millis)
{
    // juce::Time counts months from 0, and the final false reads the fields as UTC. So utcTime
    // (2023, 5, 4, ...) passes month index 4.
    return juce::Time (year, month - 1, day, hours, minutes, seconds, millis, false);
}

/** A valid measurement with every field set to something other than its default. */
inline RtlResult typicalResult()
{
    RtlResult r;
    // 07:05:07.123 UTC. expectSameResult compares milliseconds, so a round trip that drops the
    // .123 fails there.
    r.dateTime = utcTime (2023, 5, 4, 7, 5, 7, 123);
    r.deviceTypeName = "JACK";
    r.deviceName = "system";
    r.measurementType = 1;
    r.sampleRateHz = 48000.0;
    r.bufferSizeSamples = 256;
    r.deviceInputLatencySamples = 256;
    r.deviceOutputLatencySamples = 512;
    r.coreAudioDeviceInputLatency = 1;
    r.coreAudioDeviceOutputLatency = 2;
    r.coreAudioInputSafetyOffset = 3;
    r.coreAudioOutputSafetyOffset = 4;
    r.coreAudioInputBufferFrameSize = 5;
    r.coreAudioOutputBufferFrameSize = 6;
    r.coreAudioInputStreamLatency = 7;
    r.coreAudioOutputStreamLatency = 8;
    r.latencySamples = 256;
    r.returnLevelDb = -6.0f;
    r.noiseFloorDb = -90.5f;
    // Not a round number, so any shortened text form differs from the stored value. The CSV line
    // shows 1.0.
    r.correlationFactor = 0.98765f;
    r.validMeasurement = true;
    r.numInputs = 2;
    r.numOutputs = 2;
    r.activeInput = "in_1";
    r.bitDepth = 32;
    r.notes = "loop cable";
    return r;
}

inline bool sameFloat (double a, double b)
{
    // a == b alone would match 0.0 with -0.0 and never match NaN with NaN. The signbit test
    // separates the zeros and the isnan pair matches NaNs, so sameFloat (0.0, -0.0) is false.
    return (std::isnan (a) && std::isnan (b)) || (a == b && std::signbit (a) == std::signbit (b));
}

/** Compares every member; floats must be identical (NaN matches NaN, -0 only -0). */
inline void expectSameResult (const RtlResult& expected, const RtlResult& actual, const std::string& context)
{
    // Adds the context to every failure reported below, naming the case being compared.
    SCOPED_TRACE (context);
    // Compared as milliseconds since the epoch, so the local zone plays no part.
    EXPECT_EQ (expected.dateTime.toMilliseconds(), actual.dateTime.toMilliseconds());
    EXPECT_EQ (expected.deviceTypeName, actual.deviceTypeName);
    EXPECT_EQ (expected.deviceName, actual.deviceName);
    EXPECT_EQ (expected.measurementType, actual.measurementType);
    EXPECT_TRUE (sameFloat (expected.sampleRateHz, actual.sampleRateHz)) << expected.sampleRateHz << " read as " << actual.sampleRateHz;
    EXPECT_EQ (expected.bufferSizeSamples, actual.bufferSizeSamples);
    EXPECT_EQ (expected.deviceInputLatencySamples, actual.deviceInputLatencySamples);
    EXPECT_EQ (expected.deviceOutputLatencySamples, actual.deviceOutputLatencySamples);
    EXPECT_EQ (expected.coreAudioDeviceInputLatency, actual.coreAudioDeviceInputLatency);
    EXPECT_EQ (expected.coreAudioDeviceOutputLatency, actual.coreAudioDeviceOutputLatency);
    EXPECT_EQ (expected.coreAudioInputSafetyOffset, actual.coreAudioInputSafetyOffset);
    EXPECT_EQ (expected.coreAudioOutputSafetyOffset, actual.coreAudioOutputSafetyOffset);
    EXPECT_EQ (expected.coreAudioInputBufferFrameSize, actual.coreAudioInputBufferFrameSize);
    EXPECT_EQ (expected.coreAudioOutputBufferFrameSize, actual.coreAudioOutputBufferFrameSize);
    EXPECT_EQ (expected.coreAudioInputStreamLatency, actual.coreAudioInputStreamLatency);
    EXPECT_EQ (expected.coreAudioOutputStreamLatency, actual.coreAudioOutputStreamLatency);
    EXPECT_EQ (expected.latencySamples, actual.latencySamples);
    EXPECT_TRUE (sameFloat (expected.returnLevelDb, actual.returnLevelDb)) << expected.returnLevelDb << " read as " << actual.returnLevelDb;
    EXPECT_TRUE (sameFloat (expected.noiseFloorDb, actual.noiseFloorDb)) << expected.noiseFloorDb << " read as " << actual.noiseFloorDb;
    EXPECT_TRUE (sameFloat (expected.correlationFactor, actual.correlationFactor))
        << expected.correlationFactor << " read as " << actual.correlationFactor;
    EXPECT_EQ (expected.validMeasurement, actual.validMeasurement);
    EXPECT_EQ (expected.deviceRestarted, actual.deviceRestarted);
    EXPECT_EQ (expected.deviceStopped, actual.deviceStopped);
    EXPECT_EQ (expected.deviceError, actual.deviceError);
    EXPECT_EQ (expected.numInputs, actual.numInputs);
    EXPECT_EQ (expected.numOutputs, actual.numOutputs);
    EXPECT_EQ (expected.activeInput, actual.activeInput);
    EXPECT_EQ (expected.bitDepth, actual.bitDepth);
    EXPECT_EQ (expected.xRunOccurred, actual.xRunOccurred);
    EXPECT_EQ (expected.suspectResult, actual.suspectResult);
    EXPECT_EQ (expected.extendedMode, actual.extendedMode);
    EXPECT_EQ (expected.notes, actual.notes);
}
} // namespace rtltest

// Lets gtest print juce::String values in failure messages.
namespace juce
{
// Declared inside namespace juce so gtest finds it by argument-dependent lookup. quoted() keeps
// empty and space-padded strings visible.
inline void PrintTo (const String& text, std::ostream* os) { *os << text.quoted().toStdString(); }
} // namespace juce
