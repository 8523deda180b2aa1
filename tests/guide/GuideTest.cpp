/*
 * Checks the user's guide against the running code and then against what a reader sees. The
 * Markdown helpers read guide.md from guideFolder on every call: tableStartingWith cuts out one
 * table as rows of trimmed cells, and numberIn, unitIn and cellValue turn a cell into a number, a
 * unit or a choice index so that it can be compared with the processor's parameters, presets and
 * ResonatorBank tuning. runProgram starts the outside tools (the Python page tool, pdftotext and
 * pdfinfo) and keeps their stdout. Each ScratchFolder holds one test's generated HTML or PDF for
 * that test alone.
 */
#include "dsp/engine/ResonatorBank.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>

// The user's guide against the code it describes: every parameter with the range and default of
// the processor's layout, every factory preset with its values, the harmonic modes' pitches as
// the resonator bank tunes them, every picture it shows; then the page as a reader gets it,
// opened in headless Chromium and printed to PDF.

namespace squalion::test
{
namespace
{
    const juce::File guideFolder { SQUALION_GUIDE_DIR };
    const juce::File pageTool { SQUALION_GUIDE_PAGE_TOOL };

    // Reads the file again on each call. An unreadable guide gives an empty string, so every table
    // lookup comes back empty and the tests' ASSERT_FALSE (rows.empty()) fails.
    juce::String guideText() { return guideFolder.getChildFile ("guide.md").loadFileAsString(); }

    /** The rows of the Markdown table whose header row starts with `headerStart`, header first,
        each row as its trimmed cells. Empty if there is no such table. */
    std::vector<juce::StringArray> tableStartingWith (const juce::String& headerStart)
    {
        juce::StringArray lines;
        lines.addLines (guideText());
        std::vector<juce::StringArray> rows;
        for (int i = 0; i < lines.size(); ++i)
        {
            // Only the first table whose header begins with headerStart is taken; the break below
            // stops the search after it.
            if (! lines[i].startsWith (headerStart))
                continue;
            // The table ends at the first line that does not start with "|", which may also be the
            // end of the text.
            for (int k = i; k < lines.size() && lines[k].startsWith ("|"); ++k)
            {
                if (k == i + 1)
                    continue; // the |---| line
                // Drops the leading pipe and, after trimming trailing white space, the closing
                // pipe: "| a | b |" (length 9) gives substring(1, 8) = " a | b ", which splits
                // into " a " and " b "; trim then leaves "a" and "b".
                auto cells = juce::StringArray::fromTokens (lines[k].substring (1, lines[k].trimEnd().length() - 1), "|", "");
                cells.trim();
                rows.push_back (cells);
            }
            break;
        }
        return rows;
    }

    /** A number as the guide writes it: a typographic minus or a plus sign may lead. */
    double numberIn (juce::String text)
    {
        // The only substitution replaces the byte sequence with ASCII "-" so that getDoubleValue
        // reads a negative number. Text after the number, such as a unit, does not change the
        // value.
        text = text.trim().replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-");
        return text.getDoubleValue();
    }

    /** What follows the number: its unit ("s", "dB"), or nothing. */
    juce::String unitIn (const juce::String& text)
    {
        // Everything after the first space: "-12 dB" gives "dB", "0.5 s" gives "s", and a bare
        // number gives empty. A choice name with a space would yield its tail, so callers compare
        // units only for non-choice parameters.
        return text.trim().fromFirstOccurrenceOf (" ", false, false).trim();
    }

    /** The value of a cell for a parameter, in its own units: a choice by its name. */
    double cellValue (const juce::RangedAudioParameter& parameter, const juce::String& cell)
    {
        // A choice is found by its exact name. An unknown name gives -1, which then fails the
        // comparison with the index the processor holds.
        if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
            return static_cast<double> (choice->choices.indexOf (cell));
        return numberIn (cell);
    }

    double realValue (const juce::RangedAudioParameter& parameter, float normalised)
    {
        return static_cast<double> (parameter.convertFrom0to1 (normalised));
    }

    struct ProgramRun
    {
        // Stays -1 when the program cannot be started, so any caller expecting 0 or 1 fails.
        int exitCode = -1;
        juce::String output;
    };

    /** Runs a program to its end (at most three minutes) and keeps what it wrote to stdout. */
    ProgramRun runProgram (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        if (! process.start (arguments, juce::ChildProcess::wantStdOut))
            return { -1, "cannot start " + arguments[0] };
        ProgramRun run;
        // Reads stdout to its end first. Only then does it wait up to 180000 ms, killing the
        // process if it has still not finished.
        run.output = process.readAllProcessOutput();
        if (! process.waitForProcessToFinish (180000))
            process.kill();
        run.exitCode = static_cast<int> (process.getExitCode());
        return run;
    }

    /** The guide's second-level headings, as the reader sees them. */
    juce::StringArray sectionHeadings()
    {
        juce::StringArray lines, headings;
        lines.addLines (guideText());
        for (const auto& line : lines)
            if (line.startsWith ("## "))
                headings.add (line.substring (3).replace ("`", "").replace ("\"", "").trim());
        return headings;
    }

    /** A text with every run of white space made one space, and quotes made plain. */
    juce::String flattened (const juce::String& text)
    {
        // The two quote byte sequences and the straight quote are removed. Splitting on white
        // space and joining with single spaces lets a heading that the PDF breaks across lines
        // still match.
        auto plain = text.replace (juce::CharPointer_UTF8 ("\xe2\x80\x9c"), "").replace (juce::CharPointer_UTF8 ("\xe2\x80\x9d"), "").replace ("\"", "");
        return juce::StringArray::fromTokens (plain, " \t\r\n\f", "").joinIntoString (" ");
    }

    juce::String pdfText (const juce::File& pdf)
    {
        // The "-" argument sends the extracted text to stdout. If the tool can't start, the output
        // is the "cannot start" message, which lacks the title and fails the checks.
        return runProgram ({ "pdftotext", "-enc", "UTF-8", pdf.getFullPathName(), "-" }).output;
    }

    int pdfPages (const juce::File& pdf)
    {
        juce::StringArray lines;
        lines.addLines (runProgram ({ "pdfinfo", pdf.getFullPathName() }).output);
        for (const auto& line : lines)
            if (line.startsWith ("Pages:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        // Returns 0 when pdfinfo gives no "Pages:" line, so the test's at-least-one-page check
        // fails.
        return 0;
    }

    /** A folder of its own under the temporary folder, removed at the end. */
    struct ScratchFolder
    {
        // createTempFile names an unused path and the constructor makes it a directory. The
        // destructor removes it with its contents, even when an ASSERT leaves the test early.
        juce::File folder = juce::File::createTempFile ("squalion-guide");
        ScratchFolder() { folder.createDirectory(); }
        ~ScratchFolder() { folder.deleteRecursively(); }
    };
} // namespace

TEST (Guide, DescribesEveryParameterOfTheLayoutWithItsRangeAndDefault)
{
    plugin::PluginProcessor processor;
    const auto rows = tableStartingWith ("| control | identifier | range | default |");
    ASSERT_FALSE (rows.empty()) << "the controls table";

    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (parameter, nullptr);
        const auto name = parameter->getName (100);
        const auto identifier = "`" + parameter->getParameterID() + "`";
        SCOPED_TRACE (name.toStdString());

        // The search starts after the header row, so a parameter can never match the header's
        // first cell.
        const auto row = std::find_if (rows.begin() + 1, rows.end(), [&] (const juce::StringArray& r)
                                       { return r[0] == name; });
        ASSERT_NE (row, rows.end()) << "a row named by the parameter's display name";
        EXPECT_EQ ((*row)[1], identifier) << "its identifier";
        // Harmonic Mode is the one parameter exempt from needing a "### " section of its own.
        EXPECT_TRUE (guideText().contains ("### " + name) || name == "Harmonic Mode") << "a section of its own";

        const auto& range = parameter->getNormalisableRange();
        const auto defaultValue = realValue (*parameter, parameter->getDefaultValue());
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            EXPECT_EQ ((*row)[2], choice->choices.joinIntoString (", ")) << "every choice, in order";
            EXPECT_EQ ((*row)[3], choice->choices[static_cast<int> (defaultValue)]) << "the default choice";
            continue;
        }

        // The range cell must split into exactly two ends on the dash written as UTF-8 bytes. The
        // unit is read only from the second end.
        const auto ends = juce::StringArray::fromTokens ((*row)[2], juce::CharPointer_UTF8 ("\xe2\x80\x93"), "");
        ASSERT_EQ (ends.size(), 2) << "range written as 'start – end': " << (*row)[2];
        EXPECT_NEAR (numberIn (ends[0]), static_cast<double> (range.start), 1.0e-4) << "range start";
        EXPECT_NEAR (numberIn (ends[1]), static_cast<double> (range.end), 1.0e-4) << "range end";
        EXPECT_EQ (unitIn (ends[1]), parameter->getLabel()) << "unit after the range";
        EXPECT_NEAR (numberIn ((*row)[3]), defaultValue, 1.0e-4) << "default";
        EXPECT_EQ (unitIn ((*row)[3]), parameter->getLabel()) << "unit of the default";
    }
    // The header counts as a row, so a table row left over for a parameter the layout no longer
    // has fails here.
    EXPECT_EQ (rows.size(), static_cast<size_t> (processor.getParameters().size()) + 1) << "one row per parameter, and no other";
}

TEST (Guide, ListsEveryFactoryPresetWithTheValuesItSets)
{
    plugin::PluginProcessor processor;
    const auto rows = tableStartingWith ("| preset |");
    ASSERT_FALSE (rows.empty()) << "the presets table";
    const auto& header = rows.front();

    // Subtracting the header row, the table must have as many rows as the processor has programs.
    ASSERT_EQ (static_cast<int> (rows.size()) - 1, processor.getNumPrograms()) << "one row per preset";
    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        const auto name = processor.getProgramName (program);
        SCOPED_TRACE (name.toStdString());
        const auto row = std::find_if (rows.begin() + 1, rows.end(), [&] (const juce::StringArray& r)
                                       { return r[0] == name; });
        ASSERT_NE (row, rows.end()) << "a row for the preset";
        EXPECT_TRUE (guideText().contains ("**" + name + "**")) << "a description of the preset";

        // The same processor is reused for every program; each program's values are read back
        // through getValue after it is applied.
        processor.setCurrentProgram (program);
        for (auto* base : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
            const auto column = header.indexOf (parameter->getName (100));
            // Column 0 holds the preset name, so a parameter must have a later column; indexOf
            // gives -1 when none is named.
            ASSERT_GT (column, 0) << "a column named " << parameter->getName (100);
            EXPECT_NEAR (cellValue (*parameter, (*row)[column]), realValue (*parameter, parameter->getValue()), 1.0e-4)
                << parameter->getName (100) << " as the preset sets it";
            if (dynamic_cast<juce::AudioParameterChoice*> (parameter) == nullptr)
            {
                EXPECT_EQ (unitIn ((*row)[column]), parameter->getLabel()) << "unit of " << parameter->getName (100);
            }
        }
    }
}

TEST (Guide, GivesThePitchesTheResonatorBankTunesEachHarmonicModeTo)
{
    plugin::PluginProcessor processor;
    auto* modes = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("harmonic_mode"));
    ASSERT_NE (modes, nullptr);
    const auto rows = tableStartingWith ("| mode | low E");
    ASSERT_EQ (static_cast<int> (rows.size()), modes->choices.size() + 1) << "one row per harmonic mode";

    // Captures each number written before " Hz", with or without a decimal part, e.g. "82.41 Hz"
    // gives 82.41.
    const std::regex hertz (R"(([0-9]+(?:\.[0-9]+)?) Hz)");
    const auto numbersIn = [&hertz] (const juce::String& cell)
    {
        std::vector<double> values;
        const auto text = cell.toStdString();
        for (auto it = std::sregex_iterator (text.begin(), text.end(), hertz); it != std::sregex_iterator(); ++it)
            values.push_back (std::stod ((*it)[1]));
        return values;
    };

    for (int column = 1; column < rows.front().size(); ++column)
    {
        const auto played = numbersIn (rows.front()[column]);
        ASSERT_EQ (played.size(), 1u) << "the header names the played note's frequency: " << rows.front()[column];
        for (size_t r = 1; r < rows.size(); ++r)
        {
            const auto& row = rows[r];
            const int mode = modes->choices.indexOf (row[0]);
            ASSERT_GE (mode, 0) << "a mode named " << row[0];
            SCOPED_TRACE ((row[0] + " on " + rows.front()[column]).toStdString());

            ResonatorBank bank;
            bank.prepare (48000.0);
            // The bank is tuned at 48 kHz to the header's frequency, with the mode's index in the
            // choice list.
            bank.tune (static_cast<float> (played[0]), static_cast<std::uint8_t> (mode));

            // The distinct pitches the bank sounds, with the gain of every partial on each.
            std::vector<std::pair<double, double>> pitches; // Hz, summed gain
            // Partials within 0.01 Hz of an already listed pitch count as the same pitch and add
            // their gain. Example: partials at 110, 220 and 110.005 Hz with gains 0.5, 0.4 and 0.3
            // give 110 Hz at 0.8 and 220 Hz at 0.4.
            for (int i = 0; i < ResonatorBank::numPartials; ++i)
            {
                const auto hz = static_cast<double> (bank.getPartialFrequency (i));
                const auto gain = static_cast<double> (bank.getPartialGain (i));
                const auto same = std::find_if (pitches.begin(), pitches.end(), [hz] (const auto& p)
                                                { return std::abs (p.first - hz) < 0.01; });
                if (same == pitches.end())
                    pitches.emplace_back (hz, gain);
                else
                    same->second += gain;
            }
            // Strongest first. stable_sort keeps partial order among equal gains, so the guide's
            // order for ties follows the bank's partial index.
            std::stable_sort (pitches.begin(), pitches.end(), [] (const auto& a, const auto& b)
                              { return a.second > b.second; });

            const auto written = numbersIn (row[column]);
            ASSERT_EQ (written.size(), pitches.size()) << "every distinct pitch, once: " << row[column];
            for (size_t k = 0; k < written.size(); ++k)
                EXPECT_NEAR (written[k], pitches[k].first, 0.051) << "pitch " << k + 1 << ", strongest first";
        }
    }
}

TEST (Guide, ShowsOnlyPicturesThatExistAtTheirSizeAndNoneItDoesNotShow)
{
    // Captures the path inside a Markdown image, e.g. "images/x.png" from "![alt](images/x.png)".
    const std::regex image (R"(!\[[^\]]*\]\(([^)]+)\))");
    const auto text = guideText().toStdString();
    std::set<juce::String> shown;
    for (auto it = std::sregex_iterator (text.begin(), text.end(), image); it != std::sregex_iterator(); ++it)
    {
        const juce::String path ((*it)[1].str());
        shown.insert (path);
        const auto file = guideFolder.getChildFile (path);
        ASSERT_TRUE (file.existsAsFile()) << path;
        const auto picture = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (picture.isValid()) << path << " is a picture";
        EXPECT_LE (picture.getWidth(), 1200) << path << ": sized for a page, not a screen";
        EXPECT_LE (picture.getHeight(), 800) << path << ": sized for a page, not a screen";
    }
    // The set counts distinct paths, so a picture shown twice counts once toward the 25.
    EXPECT_GE (shown.size(), 25u) << "a picture pair per control, the modes, the overview and the panel";

    // The set holds each path at most once, so this checks that every file in images/ is
    // referenced at least once.
    for (const auto& file : guideFolder.getChildFile ("images").findChildFiles (juce::File::findFiles, false))
        EXPECT_EQ (shown.count ("images/" + file.getFileName()), 1u) << file.getFileName() << " lies in images/ but the guide does not show it";

    const auto page = guideFolder.getChildFile ("index.html").loadFileAsString();
    for (const auto& path : shown)
        EXPECT_TRUE (page.contains ("src=\"" + path + "\"")) << "the page shows " << path;
}

TEST (Guide, PageIsMadeFromTheMarkdownAsItIsNow)
{
    ScratchFolder scratch;
    const auto page = scratch.folder.getChildFile ("index.html");
    // Converts guide.md into the scratch folder, then compares the whole text with the committed
    // index.html.
    const auto run = runProgram ({ "python3", pageTool.getFullPathName(), "html", guideFolder.getChildFile ("guide.md").getFullPathName(),
                                   page.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << "the page tool converts the guide (cmark-gfm from scripts/setup)";
    EXPECT_TRUE (page.loadFileAsString() == guideFolder.getChildFile ("index.html").loadFileAsString())
        << "docs/guide/index.html is out of date: run scripts/make-guide";
}

TEST (GuideInChromium, OpensWithEveryPictureAndNothingMissingAndPrintsToPdfWithItsText)
{
    ScratchFolder scratch;
    const auto pdf = scratch.folder.getChildFile ("guide.pdf");
    const auto run = runProgram ({ "python3", pageTool.getFullPathName(), "open", guideFolder.getChildFile ("index.html").getFullPathName(),
                                   "--pdf", pdf.getFullPathName() });
    const auto report = juce::JSON::parse (run.output);
    // The tool's stdout must parse as a JSON object; otherwise the raw output is shown.
    ASSERT_TRUE (report.isObject()) << "a JSON report from Chromium's side: " << run.output;
    for (const auto* list : { "failed_loads", "console_errors", "outside_requests", "broken_images" })
        EXPECT_EQ (report[list].size(), 0) << list << ": " << juce::JSON::toString (report[list]);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const std::regex image (R"(!\[[^\]]*\]\(([^)]+)\))");
    const auto text = guideText().toStdString();
    const auto images = std::distance (std::sregex_iterator (text.begin(), text.end(), image), std::sregex_iterator());
    // Counts every Markdown image reference, repeats included, and compares it with the report's
    // "images" number.
    EXPECT_EQ (static_cast<long> (static_cast<int> (report["images"])), static_cast<long> (images)) << "every picture of the guide is on the page";
    EXPECT_EQ (report["title"].toString(), "Squalion User Guide") << "the page's title";

    // The printed page, and the PDF that ships: pages of text with every section in them.
    for (const auto& file : { pdf, guideFolder.getChildFile ("Squalion-User-Guide.pdf") })
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        EXPECT_GE (pdfPages (file), 1) << "pages";
        const auto printed = flattened (pdfText (file));
        EXPECT_TRUE (printed.contains ("Squalion User Guide")) << "the title";
        for (const auto& heading : sectionHeadings())
            EXPECT_TRUE (printed.contains (flattened (heading))) << "section '" << heading << "'";
    }
}

// Checks that the Chromium check can fail: a page pointing at an absent gone.png must exit with 1
// and name the file in both failed_loads and broken_images.
TEST (GuideInChromium, TheCheckReportsAPictureThatIsMissing)
{
    ScratchFolder scratch;
    const auto page = scratch.folder.getChildFile ("page.html");
    ASSERT_TRUE (page.replaceWithText ("<!DOCTYPE html><html><head><title>t</title></head><body><p>text</p>"
                                       "<img src=\"gone.png\"></body></html>"));
    const auto run = runProgram ({ "python3", pageTool.getFullPathName(), "open", page.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << "a missing picture fails the check";
    const auto report = juce::JSON::parse (run.output);
    EXPECT_TRUE (juce::JSON::toString (report["failed_loads"]).contains ("gone.png")) << run.output;
    EXPECT_TRUE (juce::JSON::toString (report["broken_images"]).contains ("gone.png")) << run.output;
}

} // namespace squalion::test
