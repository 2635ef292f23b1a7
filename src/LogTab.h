#pragma once

#include "FileOpener.h"
#include "ResultIntake.h"
#include "RtlTypes.h"
#include "TableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The second page: the results table and the buttons that copy, export, open and clear the
    table, the results file, the program folder and the application log. It shows the program's
    one results collection and hears from the intake when its rows change. */
class LogTab : public juce::Component,
               private ResultIntake::Listener
{
public:
    /** Shows and edits the collection; opens files through the opener; the application log
        is the file to open and clear (none: nothing to open). */
    LogTab (RtlResults& results, ResultIntake& intake, FileOpener& fileOpener, const juce::File& applicationLogFile);
    ~LogTab() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    //==============================================================================
    // The button actions.

    /** Puts the whole table, as CSV, on the system clipboard. */
    void copyTable();

    /** Writes the table as CSV beside the results file, named after the local time, and opens it. */
    void exportTable();

    void openResultsFile();
    void openFolder();
    void openApplicationLog();

    /** Each asks first; only "OK" clears. */
    void clearResultsFile();
    void clearTable();
    void clearApplicationLog();

    /** Default widths, visibility and sort (column 1 descending); the column order stays. */
    void resetLayout();

    /** The export file's name for the given local time. */
    static juce::String exportFileName (juce::Time time);

    //==============================================================================
    /** The page's buttons, by the action each starts, for a click as the user makes it. */
    enum class Action
    {
        openResultsFile,
        clearResultsFile,
        openApplicationLog,
        clearApplicationLog,
        openFolder,
        resetLayout,
        clearTable,
        copyTable,
        exportTable
    };

    juce::Button& getButton (Action action);

    /** The frames round the buttons, by what their buttons work on. */
    enum class Group
    {
        resultsFile,
        applicationLog,
        folder,
        table
    };

    const juce::GroupComponent& getGroup (Group group) const;

    TableComponent& getTable() noexcept { return *logTable; }

private:
    void rowsChanged() override;

    juce::File resultsFile() const;

    RtlResults& results;
    ResultIntake& intake;
    FileOpener& fileOpener;
    const juce::File applicationLogFile;

    std::unique_ptr<TableComponent> logTable;
    std::unique_ptr<juce::GroupComponent> logTableGroup;
    std::unique_ptr<juce::GroupComponent> logFolderGroup;
    std::unique_ptr<juce::GroupComponent> applicationLogGroup;
    std::unique_ptr<juce::GroupComponent> resultsFileGroup;
    std::unique_ptr<juce::TextButton> copyButton;
    std::unique_ptr<juce::TextButton> exportButton;
    std::unique_ptr<juce::TextButton> openResultsFileButton;
    std::unique_ptr<juce::TextButton> openFolderButton;
    std::unique_ptr<juce::TextButton> clearResultsFileButton;
    std::unique_ptr<juce::TextButton> clearTableButton;
    std::unique_ptr<juce::TextButton> openApplicationLogButton;
    std::unique_ptr<juce::TextButton> clearApplicationLogButton;
    std::unique_ptr<juce::TextButton> defaultsButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogTab)
};
