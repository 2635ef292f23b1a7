#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where the window's parts are. The window and its pages place their children with these
    functions, and whatever works the window from outside (the tests' rig, the demo, the
    benches) finds what it clicks with the same ones, so the two cannot disagree.

    A function is given the rectangle of what it lays out and answers in the same coordinates:
    a page passes its local bounds; the rig passes the page's place in the window, page(), and
    gets window coordinates back. The window's rectangle is its content's: (0, 0, width,
    height), without a title bar. */
namespace WindowLayout
{
/** The window's smallest size, which is also its size at the first start. */
constexpr int minimumWidth = 840;
constexpr int minimumHeight = 640;

juce::Rectangle<int> firstStartWindow();

/** The band with the title and the logo above the pages. */
constexpr int headerHeight = 112;

/** The tab bar below the pages, and the outline the tabs keep round a page. */
constexpr int tabBarDepth = 30;
constexpr int pageOutline = 1;

/** The pages, in the order of their tabs; new pages come last, so the others keep their places. */
enum class Page
{
    main,
    log,
    about,
    sweep,
    signal
};

inline constexpr Page pages[] { Page::main, Page::log, Page::about, Page::sweep, Page::signal };

juce::String tabCaption (Page page);

//==============================================================================
juce::Rectangle<int> header (juce::Rectangle<int> window);
juce::Rectangle<int> tabs (juce::Rectangle<int> window);
juce::Rectangle<int> tabBar (juce::Rectangle<int> window);

/** Where every page is shown. */
juce::Rectangle<int> page (juce::Rectangle<int> window);

juce::Rectangle<int> zoomInButton (juce::Rectangle<int> window);
juce::Rectangle<int> zoomOutButton (juce::Rectangle<int> window);

/** The header's drawing: the dark bar behind the title, the box the title is drawn in from
    its left, and the logo. */
juce::Rectangle<int> titleBar (juce::Rectangle<int> window);
juce::Rectangle<int> title (juce::Rectangle<int> window);
juce::Rectangle<int> logo (juce::Rectangle<int> window);

/** A page's tab. The tab bar sizes its tabs to their captions, so the captions are measured
    as the program measures them, in its own typefaces; needs the framework's message manager. */
juce::Rectangle<int> tabButton (juce::Rectangle<int> window, Page page);

//==============================================================================
constexpr int resultPanelWidth = 288;
constexpr int resultPanelHeight = 334;

struct MainPage
{
    juce::Rectangle<int> resultPanel, measureButton, extButton, nextSampleRateButton, nextBufferSizeButton,
        resetDeviceButton, storeCompareButton, deviceSelector;

    /** Drawn while the device is being opened. */
    juce::Rectangle<int> spinner, initialisingText;
};

MainPage mainPage (juce::Rectangle<int> page);

/** The result panel's labels and its dark box. */
struct ResultPanel
{
    juce::Rectangle<int> rtlSamples, rtlMsec, reportedLatency, sampleRate, bufferSize, returnLevel, noiseFloor, suspectMarker;
    juce::Rectangle<float> box;
};

ResultPanel resultPanel (juce::Rectangle<int> panel);

//==============================================================================
/** The results table's outline, header and rows. */
constexpr int tableOutline = 1;
constexpr int tableHeaderHeight = 28;
constexpr int tableRowHeight = 18;

struct LogPage
{
    juce::Rectangle<int> table;
    juce::Rectangle<int> resultsFileGroup, openResultsFileButton, clearResultsFileButton;
    juce::Rectangle<int> applicationLogGroup, openApplicationLogButton, clearApplicationLogButton;
    juce::Rectangle<int> folderGroup, openFolderButton;
    juce::Rectangle<int> tableGroup, defaultsButton, clearTableButton, copyButton, exportButton;

    /** The table's header, inside its outline. */
    juce::Rectangle<int> tableHeader() const;

    /** The n-th row below the header, the table scrolled to its top. */
    juce::Rectangle<int> tableRow (int index) const;
};

LogPage logPage (juce::Rectangle<int> page);

//==============================================================================
constexpr int tickBoxHeight = 22;

struct SweepPage
{
    juce::Rectangle<int> ratesGroup, sizesGroup, sizesList, repeatLabel, repeatSlider, reopenToggle;
    juce::Rectangle<int> runButton, cancelButton, exportButton, progressBar, pointsTable, plot;

    /** The n-th tick box of the sample rates; the buffer sizes' scroll in their list. */
    juce::Rectangle<int> rateToggle (int index) const;
};

/** The column of tick boxes grows with the number of rates the device offers. */
SweepPage sweepPage (juce::Rectangle<int> page, int numRates);

/** The repeat count's style, which decides where its buttons go. */
void setUpRepeatSlider (juce::Slider& slider);

/** The repeat count's "+" button, placed by the slider itself. */
juce::Rectangle<int> repeatIncrementButton (juce::Rectangle<int> repeatSlider);

//==============================================================================
struct SignalPage
{
    juce::Rectangle<int> summary, wholeRecordingToggle, viewChoice, saveButton, status, plot, channelsTable;
};

SignalPage signalPage (juce::Rectangle<int> page);

//==============================================================================
struct AboutPage
{
    juce::Rectangle<int> versionLabel, checkVersionButton, text, websiteLink;
};

/** The version label is as wide as its text needs, with a tenth to spare. */
AboutPage aboutPage (juce::Rectangle<int> page, const juce::Label& versionLabel);

/** The same for the page as the program builds it, its version text measured in the
    program's typefaces; needs the framework's message manager. */
AboutPage aboutPage (juce::Rectangle<int> page);
} // namespace WindowLayout
