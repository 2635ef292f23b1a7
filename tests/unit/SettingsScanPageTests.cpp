#include "EngineWatch.h"
#include "FakeAudioDeviceType.h"
#include "LookAndFeel.h"
#include "RtlTestSupport.h"
#include "SettingsScanPage.h"

#include <gtest/gtest.h>

namespace
{
rig::FakeDeviceSettings deviceOfThreeBuffers()
{
    rig::FakeDeviceSettings settings;
    settings.sampleRates = { 44100.0, 48000.0 };
    settings.bufferSizes = { 128, 256, 512 };
    settings.defaultSampleRate = 48000.0;
    settings.defaultBufferSize = 256;
    settings.speed = 4.0;
    settings.figuresAtOpen = [] (double, int bufferSize, int)
    {
        rig::FakeOpenFigures figures;
        figures.reportedInputLatency = bufferSize;
        figures.reportedOutputLatency = 2 * bufferSize;
        figures.loopDelay = 2 * bufferSize;
        return figures;
    };
    return settings;
}

/** The page on a fake device, with an intake that takes the engine's results as the window's
    does (the page claims them while its runner awaits one), the attempts counted instead of
    taken, and a summary that is counted instead of shown. */
class ScanPage : public testing::Test,
                 private juce::ChangeListener
{
protected:
    ScanPage()
    {
        manager.addAudioDeviceType (std::make_unique<rig::FakeAudioDeviceType> ("Fake Audio", std::vector<rig::FakeDeviceSettings> { deviceOfThreeBuffers() }));
    }

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        ASSERT_EQ (manager.initialiseWithDefaultDevices (1, 1), "");
        manager.addAudioCallback (&engine);
        engine.addChangeListener (this);

        page = std::make_unique<SettingsScanPage> (manager, engine, intake);
        page->refreshDeviceOptions();
        page->setSize (838, 496);
        page->setSettlingMs (100);
        page->onAttemptResult = [this] (const RtlResult& result)
        {
            rows.push_back (result);
            summariesWhenRowArrived.push_back (summaries.size());
        };
        page->showSummary = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)
        { summaries.push_back (title + "\n" + message); };
    }

    void TearDown() override
    {
        page = nullptr;
        engine.removeChangeListener (this);
        manager.removeAudioCallback (&engine);
        manager.closeAudioDevice();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (page != nullptr)
            intake.measurementEnded (engine.getLatestResult(), engine.getLatestDetails());
    }

    static juce::StringArray ticked (const juce::Array<juce::ToggleButton*>& toggles)
    {
        juce::StringArray texts;

        for (auto* toggle : toggles)
            if (toggle->getToggleState())
                texts.add (toggle->getButtonText());

        return texts;
    }

    juce::Array<juce::ToggleButton*> rateTicks() const { return page->getTickBoxes (SettingsScanPage::Setting::sampleRate); }
    juce::Array<juce::ToggleButton*> sizeTicks() const { return page->getTickBoxes (SettingsScanPage::Setting::bufferSize); }
    juce::Button& button (SettingsScanPage::Control control) const { return page->getButton (control); }

    Gui::RtlLookAndFeel lookAndFeel;
    juce::AudioDeviceManager manager;
    SweepTester engine { manager };
    rtltest::TemporaryFolder folder;
    RtlResults results { folder.archive() };
    ResultIntake intake { results, nullptr };
    std::unique_ptr<SettingsScanPage> page;
    std::vector<RtlResult> rows;
    std::vector<size_t> summariesWhenRowArrived;
    std::vector<juce::String> summaries;
};

TEST_F (ScanPage, OffersTheDevicesSettingsWithEveryBufferSizeAtTheCurrentRateTicked)
{
    EXPECT_EQ (rateTicks().size(), 2);
    EXPECT_EQ (ticked (rateTicks()), juce::StringArray ({ "48000 Hz" }));
    EXPECT_EQ (ticked (sizeTicks()), juce::StringArray ({ "128 samples", "256 samples", "512 samples" }));
    EXPECT_TRUE (page->getSelection().reopenBetweenRepeats);
    EXPECT_EQ (page->getRepeatSlider().getValue(), 1.0);
    EXPECT_EQ (page->getRepeatSlider().getMinimum(), 1.0);
    EXPECT_EQ (page->getRepeatSlider().getMaximum(), 10.0);
    EXPECT_TRUE (button (SettingsScanPage::Control::run).isEnabled());
    EXPECT_FALSE (button (SettingsScanPage::Control::cancel).isEnabled());
    EXPECT_FALSE (button (SettingsScanPage::Control::exportSweep).isEnabled()) << "nothing to export yet";

    for (auto* toggle : sizeTicks())
        toggle->triggerClick();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (ticked (sizeTicks()).isEmpty());
    EXPECT_FALSE (button (SettingsScanPage::Control::run).isEnabled()) << "no buffer size ticked";

    sizeTicks()[1]->triggerClick();
    rateTicks()[1]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (button (SettingsScanPage::Control::run).isEnabled()) << "no rate ticked";
}

TEST_F (ScanPage, OneSummaryAfterTheLastAttemptThenExportWritesThePlotAndTheRows)
{
    sizeTicks()[2]->setToggleState (false, juce::sendNotificationSync);
    page->getRepeatSlider().setValue (2.0, juce::sendNotificationSync);
    button (SettingsScanPage::Control::run).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (page->isRunning());
    EXPECT_FALSE (button (SettingsScanPage::Control::run).isEnabled());
    EXPECT_TRUE (button (SettingsScanPage::Control::cancel).isEnabled());
    EXPECT_FALSE (sizeTicks()[0]->isEnabled()) << "the ticks stay put while the sweep runs";

    ASSERT_TRUE (rig::runMessageLoopUntil ([this]
                                           { return ! summaries.empty(); },
                                           60000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    ASSERT_EQ (rows.size(), 4u) << "48000 Hz × 128, 256 × 2 repeats";
    EXPECT_EQ (summariesWhenRowArrived, std::vector<size_t> ({ 0, 0, 0, 0 })) << "no summary while the sweep runs";
    ASSERT_EQ (summaries.size(), 1u);
    EXPECT_TRUE (summaries[0].startsWith ("Sweep finished\nSweep finished: 4 of 4 attempts valid.")) << summaries[0];
    EXPECT_EQ (page->getNumPoints(), 2);
    EXPECT_TRUE (button (SettingsScanPage::Control::exportSweep).isEnabled());
    EXPECT_TRUE (button (SettingsScanPage::Control::run).isEnabled());

    rtltest::TemporaryFolder folder;
    RtlResults columns (folder.archive());
    const auto time = juce::Time::getCurrentTime();
    const auto files = page->exportTo (folder.path(), time, columns);
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), SettingsScan::exportBaseName (time) + ".png");
    EXPECT_EQ (files[1].getFileName(), SettingsScan::exportBaseName (time) + ".csv");

    const auto image = juce::ImageFileFormat::loadFrom (files[0]);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), page->getPlot().getLocalBounds());

    juce::StringArray lines;
    lines.addLines (files[1].loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], columns.getRtlResultHeaderAsCsv());
    EXPECT_EQ (lines[4], columns.rtlResultToCsv (&rows[3]));

    // Kept for a look at the page as the sweep left it.
    const auto shots = juce::File (QUORVEL_BINARY_DIR).getChildFile ("tests/screenshots");
    shots.createDirectory();
    juce::FileOutputStream out (shots.getChildFile ("sweep-page-offscreen.png"));
    out.setPosition (0);
    out.truncate();
    juce::Image shot (juce::Image::ARGB, page->getWidth(), page->getHeight(), true);
    {
        juce::Graphics g (shot);
        g.fillAll (juce::Colour (0xff303030)); // the tab's colour behind the page
        g.drawImageAt (page->createComponentSnapshot (page->getLocalBounds()), 0, 0);
    }
    juce::PNGImageFormat().writeImageToStream (shot, out);
}
} // namespace
