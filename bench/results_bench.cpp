// Times the results model on generated tables of 1,000, 10,000 and 100,000 rows (other counts on
// the command line): saving and loading the archive, sorting on three columns and the CSV text,
// with libxml2's parser (`xmllint --noout`, process start included) on the same file as the
// yardstick. Each figure is the shortest of several runs.
//
// What keeps it linear: rows go into the document by prepending from the last one, since the
// framework's addChildElement walks the whole child list on every call (appended that way,
// saving took 19 s at 30,000 rows); the CSV lines are joined once at the end. About two thirds
// of the load time is the framework's XML parse; the rest is the look for text the parser
// cannot take (done on bytes: on decoded characters it cost 60 ms more at 10,000 rows) and
// reading the attributes of each row.
// Sorting by device name is the slowest sort: natural comparison of text costs far more than
// comparing numbers.

#include "GeneratedResults.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
double secondsTaken (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** The shortest of a few runs: the machine is shared, the shortest run is the least disturbed. */
double bestOf (int runs, const std::function<void()>& work)
{
    auto best = secondsTaken (work);

    for (int i = 1; i < runs; ++i)
        best = std::min (best, secondsTaken (work));

    return best;
}

/** Wall time of one `xmllint --noout` run on the file (process start included), or -1. */
double xmllintSeconds (const juce::File& file)
{
    juce::ChildProcess process;
    bool ok = false;

    const auto seconds = secondsTaken ([&]
                                       {
                                           if (process.start (juce::StringArray { "xmllint", "--noout", file.getFullPathName() }))
                                               ok = process.waitForProcessToFinish (120000) && process.getExitCode() == 0; });
    return ok ? seconds : -1.0;
}

void printRow (const char* what, int rows, double seconds)
{
    std::printf ("  %-28s %10.2f ms %14.0f rows/s\n", what, seconds * 1000.0, rows / seconds);
}
} // namespace

int main (int argc, char** argv)
{
    // Row counts may be given on the command line; the default is the usual three sizes.
    std::vector<int> rowCounts;

    for (int i = 1; i < argc; ++i)
        rowCounts.push_back (std::atoi (argv[i]));

    if (rowCounts.empty())
        rowCounts = { 1000, 10000, 100000 };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvel_results_bench", {}, false);
    folder.createDirectory();
    const auto archive = folder.getChildFile ("Log table data archive.xml");

    std::printf ("Results model: archive save and load, sorting and CSV (shortest of several runs)\n");

    for (const int numRows : rowCounts)
    {
        const int runs = numRows >= 100000 ? 2 : 5;
        archive.deleteFile();

        std::mt19937 random (20240101);
        RtlResults results (archive);

        for (int i = 0; i < numRows; ++i)
            results.rows.add (new RtlResult (generatedResult (random, i)));

        const auto save = bestOf (runs, [&]
                                  { results.toXml(); });
        const auto load = bestOf (runs, [&]
                                  { RtlResults loaded (archive); });
        const auto parseOnly = bestOf (runs, [&]
                                       { juce::XmlDocument::parse (archive); });
        const auto reference = [&]
        {
            auto best = xmllintSeconds (archive);

            for (int i = 1; i < runs && best >= 0; ++i)
                best = std::min (best, xmllintSeconds (archive));

            return best;
        }();

        std::printf ("\n%d rows, archive %.1f MB\n", numRows, (double) archive.getSize() / (1024.0 * 1024.0));
        printRow ("toXml (save)", numRows, save);
        printRow ("load (constructor)", numRows, load);
        printRow ("  of which XmlDocument::parse", numRows, parseOnly);

        // A measurement's row as the program saves it: the message thread formats the row and
        // hands the archive's parts to the writer's thread, which writes, syncs and renames.
        {
            results.writeSavesInBackground();
            auto handedOver = std::numeric_limits<double>::max(), inPlace = handedOver;

            for (int run = 0; run < runs; ++run)
            {
                auto row = std::make_unique<RtlResult> (generatedResult (random, numRows + run));
                const auto asked = secondsTaken ([&]
                                                 { results.addRowOnceSaved (std::move (row)); });
                const auto written = secondsTaken ([&]
                                                   { results.finishSaves(); });
                handedOver = std::min (handedOver, asked);
                inPlace = std::min (inPlace, asked + written);
            }

            printRow ("new row: message thread", numRows, handedOver);
            printRow ("new row: until in place", numRows, inPlace);
        }

        for (const auto& [columnIndex, name] : { std::pair<int, const char*> { 0, "sortData Date/Time desc" },
                                                 std::pair<int, const char*> { 2, "sortData Device asc" },
                                                 std::pair<int, const char*> { 20, "sortData Meas RTL (ms) asc" } })
        {
            // Each run sorts a freshly shuffled table; the shuffle is not timed.
            auto best = std::numeric_limits<double>::max();

            for (int run = 0; run < runs; ++run)
            {
                std::shuffle (results.rows.begin(), results.rows.end(), random);
                best = std::min (best, secondsTaken ([&]
                                                     { results.sortData (columnIndex, columnIndex != 0); }));
            }

            printRow (name, numRows, best);
        }

        juce::String csv;
        printRow ("toCsv", numRows, bestOf (runs, [&]
                                            { csv = results.toCsv(); }));

        if (reference > 0)
        {
            printRow ("xmllint --noout (reference)", numRows, reference);
            std::printf ("  save / xmllint %.2f, load / xmllint %.2f\n", save / reference, load / reference);
        }
        else
        {
            std::printf ("  xmllint not available: no reference time\n");
        }

        std::fflush (stdout);
    }

    folder.deleteRecursively();
    return 0;
}
