#pragma once

#include "FileOpener.h"
#include "RtlTypes.h"
#include "TableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The second page: the results table, the results file and the buttons that copy, export,
    open and clear. It owns the program's one results collection, loaded from the archive when
    the page is built, and writes a CSV header line to the results file at every start. */
class LogTab : public juce::Component
{
public:
    LogTab();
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
    RtlResults results;
    std::unique_ptr<juce::FileLogger> resultsFileLogger;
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

    /** Starts the desktop's opener for the open and export actions. */
    FileOpener fileOpener;

private:
    juce::File resultsFile() const;
    static juce::File applicationLogFile();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogTab)
};
