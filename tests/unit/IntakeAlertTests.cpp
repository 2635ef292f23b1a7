/*
 * Checks how ResultIntake::alertFor turns a finished measurement into an optional alert title and
 * message. Each case starts from typicalResult, applies its own change to the flags and levels,
 * and compares the returned box with the expected text, or expects no box. The first suite shows
 * the order of precedence: an xrun outranks a restart, a restart outranks a stop, and a stop
 * outranks an error. It also shows how measured levels are added to the no-signal message. The
 * second suite passes sweep details, so a clean return found beyond the search window adds a
 * pointer to the whole-recording setting.
 */
#include "ResultIntake.h"
#include "RtlTestSupport.h"

namespace
{
// One row of the first suite: a label, a change applied to a typical result, and the expected box.
struct AlertCase
{
    const char* what;
    // Sets several flags at once, so that each case shows which flag wins when more than one is
    // raised.
    std::function<void (RtlResult&)> change;
    const char* title; // empty: no box
    const char* message;
};

// GoogleTest calls this to print the parameter in failure output, so a failing case shows its
// label instead of raw bytes.
void PrintTo (const AlertCase& c, std::ostream* os) { *os << c.what; }

class IntakeAlert : public testing::TestWithParam<AlertCase>
{
};

TEST_P (IntakeAlert, FirstMatchingRowDecides)
{
    const auto& c = GetParam();
    auto result = rtltest::typicalResult();
    // typicalResult has no flags set and raises no box (the "valid" case), so each box comes only
    // from this change.
    c.change (result);
    const auto alert = ResultIntake::alertFor (result);

    if (*c.title == 0)
    {
        EXPECT_FALSE (alert.has_value()) << alert->title;
        return;
    }

    ASSERT_TRUE (alert.has_value());
    EXPECT_EQ (alert->title, c.title);
    EXPECT_EQ (alert->message, c.message);
}

// Shared by the restart and stop rows, which differ only in their titles.
const char* const waitLonger = "If you just changed device settings (e.g. sample rate) then try waiting longer until you start a measurement";

// In the no-signal rows, a -200 dB return and a -250 dB floor are left out of the message, while
// -199.9 dB is printed. Levels are rounded to one decimal: -9.96 becomes -10.0 and -249.94 becomes
// -249.9. A cleared validMeasurement flag does not change the restart title.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    IntakeAlert,
    testing::Values (
        AlertCase { "valid", [] (RtlResult&) {}, "", "" },
        AlertCase { "xrun and restart", [] (RtlResult& r)
                    { r.xRunOccurred = r.deviceRestarted = true; },
                    "Buffer under/overrun detected",
                    "Audio is glitching, try changing the buffer size" },
        AlertCase { "restart", [] (RtlResult& r)
                    { r.deviceRestarted = r.deviceStopped = true; r.validMeasurement = false; },
                    "Device was restarted during test",
                    waitLonger },
        AlertCase { "stop", [] (RtlResult& r)
                    { r.deviceStopped = r.deviceError = true; },
                    "Device was stopped during test",
                    waitLonger },
        AlertCase { "error", [] (RtlResult& r)
                    { r.deviceError = true; },
                    "Device error occurred during test",
                    "Some sort of device error occurred. Check that power is OK and device drivers are up to date" },
        AlertCase { "no signal, levels not measured", [] (RtlResult& r)
                    { r.validMeasurement = false; r.returnLevelDb = -200.0f; r.noiseFloorDb = -250.0f; },
                    "Couldn't reliably detect test signal",
                    "Check connections and channel gains\n\n" },
        AlertCase { "no signal, just measured levels", [] (RtlResult& r)
                    { r.validMeasurement = false; r.returnLevelDb = -199.9f; r.noiseFloorDb = -250.0f; },
                    "Couldn't reliably detect test signal",
                    "Check connections and channel gains\n\nReturn level: -199.9 dB\n" },
        AlertCase { "no signal, both levels", [] (RtlResult& r)
                    { r.validMeasurement = false; r.returnLevelDb = -9.96f; r.noiseFloorDb = -249.94f; },
                    "Couldn't reliably detect test signal",
                    "Check connections and channel gains\n\nReturn level: -10.0 dB\nNoise floor: -249.9 dB\n" }),
    [] (const auto& info)
    { return "case" + std::to_string (info.index); });

//==============================================================================
struct BeyondWindowCase
{
    const char* what;
    std::function<void (RtlResult&)> change;
    // An empty value means the analysis found no return outside the window, so no extra sentence
    // is added.
    std::optional<int> returnBeyondWindow;
    const char* title; // empty: no box
    const char* message;
};

void PrintTo (const BeyondWindowCase& c, std::ostream* os) { *os << c.what; }

class IntakeAlertWithDetails : public testing::TestWithParam<BeyondWindowCase>
{
};

TEST_P (IntakeAlertWithDetails, PointsAtACleanReturnBeyondTheWindow)
{
    const auto& c = GetParam();
    auto result = rtltest::typicalResult();
    c.change (result);
    // Only returnBeyondWindow is set; every other detail keeps its default.
    SweepAnalysis::Details details;
    details.returnBeyondWindow = c.returnBeyondWindow;
    // The second argument is a pointer, so the first suite's one-argument call runs without any
    // details.
    const auto alert = ResultIntake::alertFor (result, &details);

    if (*c.title == 0)
    {
        EXPECT_FALSE (alert.has_value()) << alert->message;
        return;
    }

    ASSERT_TRUE (alert.has_value());
    EXPECT_EQ (alert->title, c.title);
    EXPECT_EQ (alert->message, c.message);
}

// With a level line, the window sentence follows it directly. A device error keeps its own title
// and adds the sentence after a space. A valid result raises no box even when a return lies beyond
// the window.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    IntakeAlertWithDetails,
    testing::Values (
        BeyondWindowCase { "no signal, nothing beyond", [] (RtlResult& r)
                           { r.validMeasurement = false; r.returnLevelDb = -200.0f; r.noiseFloorDb = -250.0f; },
                           std::nullopt,
                           "Couldn't reliably detect test signal",
                           "Check connections and channel gains\n\n" },
        BeyondWindowCase { "no signal, return beyond", [] (RtlResult& r)
                           { r.validMeasurement = false; r.returnLevelDb = -200.0f; r.noiseFloorDb = -250.0f; },
                           4256,
                           "Couldn't reliably detect test signal",
                           "Check connections and channel gains\n\nA clean return was found at 4256 samples, beyond the search window; switch on \"Search the whole recording\" on the Signal page to measure it." },
        BeyondWindowCase { "levels, return beyond", [] (RtlResult& r)
                           { r.validMeasurement = false; r.returnLevelDb = -9.96f; r.noiseFloorDb = -249.94f; },
                           4256,
                           "Couldn't reliably detect test signal",
                           "Check connections and channel gains\n\nReturn level: -10.0 dB\nNoise floor: -249.9 dB\nA clean return was found at 4256 samples, beyond the search window; switch on \"Search the whole recording\" on the Signal page to measure it." },
        BeyondWindowCase { "device error keeps its title and text", [] (RtlResult& r)
                           { r.deviceError = true; r.validMeasurement = false; },
                           4256,
                           "Device error occurred during test",
                           "Some sort of device error occurred. Check that power is OK and device drivers are up to date A clean return was found at 4256 samples, beyond the search window; switch on \"Search the whole recording\" on the Signal page to measure it." },
        BeyondWindowCase { "valid: no box", [] (RtlResult&) {}, 4256, "", "" }),
    [] (const auto& info)
    { return "case" + std::to_string (info.index); });
} // namespace
