#pragma once

#include "RtlTypes.h"
#include "SweepAnalysis.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The road of an ended measurement after the engine, in a fixed order: the views are told of
    the result (the main page's panel and controls), its row is saved with the archive, joins
    the collection in its sorted place once that archive is in place, the views hear that the
    rows changed (the log table), the results file gets the row's line, and a failed or
    doubtful measurement raises its warning. Every attempt takes this road, failed ones with
    their flags. When the collection writes its saves in the background, the road from the
    row's joining on comes later, on the message thread, once the archive is in place.

    Message thread only. */
class ResultIntake
{
public:
    /** A view of results: told of each one as it comes, and of the rows once they are saved. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A measurement ended; its row is not in the collection yet. The details are null
            when nothing was analysed (a device event cut the measurement short). */
        virtual void measurementTaken (const RtlResult& result, const std::shared_ptr<const SweepAnalysis::Details>& details, bool partOfSweep)
        {
            juce::ignoreUnused (result, details, partOfSweep);
        }

        /** The collection's rows changed and the archive holds them. A taken result's row
            joins the collection just before. */
        virtual void rowsChanged() {}
    };

    /** The warning box a finished measurement calls for: its title and message. */
    struct Alert
    {
        juce::String title, message;
    };

    /** Takes results into the collection and appends their lines through the results file's
        logger (none: no lines). */
    ResultIntake (RtlResults& resultsToFill, std::unique_ptr<juce::FileLogger> resultsFileLogger);
    ~ResultIntake();

    /** The results file in the program folder, its block for this run begun with the header
        line, as every start does. */
    static std::unique_ptr<juce::FileLogger> openResultsFile (const RtlResults& results);

    /** A measurement the engine announced. While a claimant takes it (a sweep that measures
        for itself), it is the claimant's; otherwise it takes the road as it is. */
    void measurementEnded (const RtlResult& result, std::shared_ptr<const SweepAnalysis::Details> details);

    /** Takes a result along the whole road. A sweep's attempt raises no box of its own (the
        sweep ends with one summary) and leaves the main page's controls to the sweep. */
    void take (const RtlResult& result, std::shared_ptr<const SweepAnalysis::Details> details, bool partOfSweep);

    /** Asked first of every announced measurement: true keeps it from the road. */
    std::function<bool (const RtlResult&, const std::shared_ptr<const SweepAnalysis::Details>&)> claimant;

    /** Shows a warning; the shell sets it, since the intake links no GUI. */
    std::function<void (const juce::String& title, const juce::String& message)> onAlert;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The rows changed outside the road (cleared, deleted): views hear of it. */
    void rowsChangedElsewhere();

    RtlResults& getResults() noexcept { return results; }

    /** The results file; none when it could not be opened. */
    juce::File getResultsFile() const;

    /** The box for a result, or none for a valid measurement without trouble. With the
        analysis's details, a clean return beyond the search window is pointed out. */
    static std::optional<Alert> alertFor (const RtlResult& result, const SweepAnalysis::Details* details = nullptr);

private:
    /** A taken result on its way into the archive. */
    struct Waiting
    {
        RtlResult result;
        std::shared_ptr<const SweepAnalysis::Details> details;
        bool partOfSweep = false;
    };

    /** Oldest first, as the collection shows their rows. */
    std::vector<Waiting> waiting;

    void rowsShown (int numRowsShown);

    RtlResults& results;
    std::unique_ptr<juce::FileLogger> resultsFile;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultIntake)
};
