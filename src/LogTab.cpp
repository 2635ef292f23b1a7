/*
 * Builds the log page: the results table, four titled frames and nine buttons, each button wired
 * to one member action. Buttons and frames get their places from WindowLayout::logPage in resized.
 * The results file is looked up from the intake on every action, while the application log file is
 * fixed at construction. The page joins the intake's listeners once the table exists and leaves
 * them before the table is destroyed, so rowsChanged can always pass the news to the table. Every
 * clear action asks in a modal box first.
 */
#include "LogTab.h"

#include "AppInfo.h"
#include "LookAndFeel.h"
#include "WindowLayout.h"

namespace
{
// Creates a titled frame as a child of the page. Its outline and text colours are copied from the
// page's Gui colours at this moment, so they do not follow later changes to those colours.
std::unique_ptr<juce::GroupComponent> makeGroup (juce::Component& page, const juce::String& componentName, const juce::String& caption)
{
    auto group = std::make_unique<juce::GroupComponent> (componentName, juce::translate (caption));
    page.addAndMakeVisible (group.get());
    group->setColour (juce::GroupComponent::outlineColourId, page.findColour (Gui::groupOutlineColourId));
    group->setColour (juce::GroupComponent::textColourId, page.findColour (Gui::groupTextColourId));
    return group;
}

// The returned pointer owns the button; the page only holds it as a child. Tooltip and text pass
// through juce::translate.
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
    // With no callback, the user's choice comes back as the return value.
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, "OK", "Cancel", nullptr, nullptr);
}
} // namespace

LogTab::LogTab (RtlResults& resultsToShow, ResultIntake& intakeToUse, FileOpener& opener, const juce::File& applicationLog)
    : results (resultsToShow), intake (intakeToUse), fileOpener (opener), applicationLogFile (applicationLog)
{
    // The table keeps a pointer to the collection, which is why the destructor resets the table
    // before anything else goes.
    logTable = std::make_unique<TableComponent> (&results);
    addAndMakeVisible (logTable.get());
    logTable->setName ("new component");

    logTableGroup = makeGroup (*this, "logTableGroup", "Log Table");
    logFolderGroup = makeGroup (*this, "logFolderGroup", "Folder");
    applicationLogGroup = makeGroup (*this, "applicationLogGroup", "Application Log");
    resultsFileGroup = makeGroup (*this, "resultsFileGroup", "Results File");

    // Each lambda captures this. The buttons are members of the page, so no click can arrive after
    // the page is gone.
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

    // setSize calls resized, which sets bounds on every member, so this call must follow the
    // creation of all of them.
    setSize (800, 600);
    // Registering last means rowsChanged can only arrive once logTable exists, since it
    // dereferences it.
    intake.addListener (this);
}

LogTab::~LogTab()
{
    // Leaving the listeners first stops a rowsChanged call from reaching a table that is being
    // destroyed.
    intake.removeListener (this);

    // The table points into the collection: it goes first.
    logTable = nullptr;
}

void LogTab::rowsChanged()
{
    logTable->rowsChanged();
}

// Each Action names exactly one button. Code after the switch runs only for a value outside the
// enum: it asserts in debug builds and falls back to the copy button.
juce::Button& LogTab::getButton (Action action)
{
    switch (action)
    {
        case Action::openResultsFile:
            return *openResultsFileButton;
        case Action::clearResultsFile:
            return *clearResultsFileButton;
        case Action::openApplicationLog:
            return *openApplicationLogButton;
        case Action::clearApplicationLog:
            return *clearApplicationLogButton;
        case Action::openFolder:
            return *openFolderButton;
        case Action::resetLayout:
            return *defaultsButton;
        case Action::clearTable:
            return *clearTableButton;
        case Action::copyTable:
            return *copyButton;
        case Action::exportTable:
            return *exportButton;
    }

    jassertfalse;
    return *copyButton;
}

const juce::GroupComponent& LogTab::getGroup (Group group) const
{
    switch (group)
    {
        case Group::resultsFile:
            return *resultsFileGroup;
        case Group::applicationLog:
            return *applicationLogGroup;
        case Group::folder:
            return *logFolderGroup;
        case Group::table:
            return *logTableGroup;
    }

    jassertfalse;
    return *logTableGroup;
}

void LogTab::resized()
{
    // All bounds come from one layout call, so each frame and the buttons inside it are placed
    // from the same numbers.
    const auto layout = WindowLayout::logPage (getLocalBounds());
    logTable->setBounds (layout.table);

    resultsFileGroup->setBounds (layout.resultsFileGroup);
    openResultsFileButton->setBounds (layout.openResultsFileButton);
    clearResultsFileButton->setBounds (layout.clearResultsFileButton);

    applicationLogGroup->setBounds (layout.applicationLogGroup);
    openApplicationLogButton->setBounds (layout.openApplicationLogButton);
    clearApplicationLogButton->setBounds (layout.clearApplicationLogButton);

    logFolderGroup->setBounds (layout.folderGroup);
    openFolderButton->setBounds (layout.openFolderButton);

    logTableGroup->setBounds (layout.tableGroup);
    defaultsButton->setBounds (layout.defaultsButton);
    clearTableButton->setBounds (layout.clearTableButton);
    copyButton->setBounds (layout.copyButton);
    exportButton->setBounds (layout.exportButton);
}

//==============================================================================
juce::File LogTab::resultsFile() const
{
    return intake.getResultsFile();
}

// createLegalFileName removes characters that file names may not hold, so any pattern text the
// formatted time produces can be used as a name.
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
    // The export lands in the same folder as the results file. It is written as 8-bit text with no
    // header bytes and with CRLF line ends.
    const auto file = resultsFile().getParentDirectory().getChildFile (exportFileName (juce::Time::getCurrentTime()));
    file.replaceWithText (results.toCsv(), false, false, "\r\n");

    // The file is opened only if one is there after the write.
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
    // A default-constructed File never exists as a file, so with no log file set this does
    // nothing.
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

    // The rows are cleared first, toXml is called on the emptied collection, and then the intake
    // is told that rows changed outside it.
    results.rows.clear();
    results.toXml();
    intake.rowsChangedElsewhere();
}

void LogTab::clearApplicationLog()
{
    if (! confirmed ("Do you really want to clear the application debug log file?",
                     "This will remove your entire history of debug information"))
        return;

    // The comparison with a default File skips the write when no log file was given.
    if (applicationLogFile != juce::File())
        applicationLogFile.replaceWithText ({});
}

void LogTab::resetLayout()
{
    logTable->resetLayout();
}
