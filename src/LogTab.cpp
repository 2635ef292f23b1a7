#include "LogTab.h"

#include "AppInfo.h"

namespace
{
const juce::Colour groupOutlineColour { 0xff606060 };
const juce::Colour groupTextColour { 0xffe0e0e0 };

std::unique_ptr<juce::GroupComponent> makeGroup (juce::Component& page, const juce::String& componentName, const juce::String& caption)
{
    auto group = std::make_unique<juce::GroupComponent> (componentName, juce::translate (caption));
    page.addAndMakeVisible (group.get());
    group->setColour (juce::GroupComponent::outlineColourId, groupOutlineColour);
    group->setColour (juce::GroupComponent::textColourId, groupTextColour);
    return group;
}

std::unique_ptr<juce::TextButton> makeButton (juce::Component& page, const juce::String& text, const juce::String& tooltip, std::function<void()> action)
{
    auto button = std::make_unique<juce::TextButton>();
    page.addAndMakeVisible (button.get());
    button->setTooltip (juce::translate (tooltip));
    button->setButtonText (juce::translate (text));
    button->onClick = std::move (action);
    return button;
}

/** A modal OK/Cancel question with the warning icon; true for "OK". */
bool confirmed (const juce::String& title, const juce::String& message)
{
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, "OK", "Cancel", nullptr, nullptr);
}
} // namespace

LogTab::LogTab (RtlResults& resultsToShow, ResultIntake& intakeToUse, FileOpener& opener, const juce::File& applicationLog)
    : results (resultsToShow), intake (intakeToUse), fileOpener (opener), applicationLogFile (applicationLog)
{
    logTable = std::make_unique<TableComponent> (&results);
    addAndMakeVisible (logTable.get());
    logTable->setName ("new component");

    logTableGroup = makeGroup (*this, "logTableGroup", "Log Table");
    logFolderGroup = makeGroup (*this, "logFolderGroup", "Folder");
    applicationLogGroup = makeGroup (*this, "applicationLogGroup", "Application Log");
    resultsFileGroup = makeGroup (*this, "resultsFileGroup", "Results File");

    copyButton = makeButton (*this, "Copy", "Copy contents of table to clipboard in CSV format", [this]
                             { copyTable(); });
    exportButton = makeButton (*this, "Export", "Export contents of table to a CSV file and open in default app", [this]
                               { exportTable(); });
    openResultsFileButton = makeButton (*this, "Open", "Open measurements results file in external text editor", [this]
                                        { openResultsFile(); });
    openFolderButton = makeButton (*this, "Open", "Open folder containing the log file", [this]
                                   { openFolder(); });
    clearResultsFileButton = makeButton (*this, "Clear", "Empty the measurement results file ", [this]
                                         { clearResultsFile(); });
    clearTableButton = makeButton (*this, "Clear", "Clear contents of table", [this]
                                   { clearTable(); });
    openApplicationLogButton = makeButton (*this, "Open", "Open application debug log in external text editor", [this]
                                           { openApplicationLog(); });
    clearApplicationLogButton = makeButton (*this, "Clear", "Empty the application debug log", [this]
                                            { clearApplicationLog(); });
    defaultsButton = makeButton (*this, "Defaults", "Reset table layout to default", [this]
                                 { resetLayout(); });

    setSize (800, 600);
    intake.addListener (this);
}

LogTab::~LogTab()
{
    intake.removeListener (this);

    // The table points into the collection: it goes first.
    logTable = nullptr;
}

void LogTab::rowsChanged()
{
    logTable->table.updateContent();
}

void LogTab::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    logTable->setBounds (8, 8, width - 18, height - 93);

    resultsFileGroup->setBounds (8, height - 76, 168, 64);
    openResultsFileButton->setBounds (24, height - 52, 64, 24);
    clearResultsFileButton->setBounds (96, height - 52, 64, 24);

    applicationLogGroup->setBounds (192, height - 76, 168, 64);
    openApplicationLogButton->setBounds (208, height - 52, 64, 24);
    clearApplicationLogButton->setBounds (280, height - 52, 64, 24);

    logFolderGroup->setBounds (376, height - 76, 96, 64);
    openFolderButton->setBounds (392, height - 52, 64, 24);

    logTableGroup->setBounds (width - 320, height - 76, 312, 64);
    defaultsButton->setBounds (width - 304, height - 52, 64, 24);
    clearTableButton->setBounds (width - 232, height - 52, 64, 24);
    copyButton->setBounds (width - 160, height - 52, 64, 24);
    exportButton->setBounds (width - 88, height - 52, 64, 24);
}

//==============================================================================
juce::File LogTab::resultsFile() const
{
    return intake.getResultsFile();
}

juce::String LogTab::exportFileName (juce::Time time)
{
    return juce::File::createLegalFileName (time.formatted (AppInfo::exportFileNamePattern));
}

void LogTab::copyTable()
{
    juce::SystemClipboard::copyTextToClipboard (results.toCsv());
}

void LogTab::exportTable()
{
    const auto file = resultsFile().getParentDirectory().getChildFile (exportFileName (juce::Time::getCurrentTime()));
    file.replaceWithText (results.toCsv(), false, false, "\r\n");

    if (file.existsAsFile())
        fileOpener.open (file);
}

void LogTab::openResultsFile()
{
    if (resultsFile().existsAsFile())
        fileOpener.open (resultsFile());
}

void LogTab::openFolder()
{
    const auto folder = resultsFile().getParentDirectory();

    if (folder.isDirectory())
        fileOpener.open (folder);
}

void LogTab::openApplicationLog()
{
    if (applicationLogFile.existsAsFile())
        fileOpener.open (applicationLogFile);
}

void LogTab::clearResultsFile()
{
    if (confirmed ("Do you really want to clear the measurement results file?",
                   "This will remove your entire history of measurements from the log. This does not affect the table above."))
        resultsFile().replaceWithText ({});
}

void LogTab::clearTable()
{
    if (! confirmed ("Do you really want to clear the log table?",
                     "This will remove your entire history of measurements from the log table. This does not affect the results file."))
        return;

    results.rows.clear();
    results.toXml();
    intake.rowsChangedElsewhere();
}

void LogTab::clearApplicationLog()
{
    if (! confirmed ("Do you really want to clear the application debug log file?",
                     "This will remove your entire history of debug information"))
        return;

    if (applicationLogFile != juce::File())
        applicationLogFile.replaceWithText ({});
}

void LogTab::resetLayout()
{
    auto& header = logTable->table.getHeader();

    for (int i = 0; i < results.columnDefinitions.size(); ++i)
    {
        const auto id = results.getColumnId (i);
        header.setColumnWidth (id, logTable->defaultColumnWidth (i));
        header.setColumnVisible (id, results.isVisibleByDefault (i));
    }

    header.setSortColumnId (1, false);
    logTable->table.updateContent();
}
