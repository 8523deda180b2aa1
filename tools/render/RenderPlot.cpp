/*
 * Draws the render's picture: waveform lanes for input and output, a log-frequency spectrogram of
 * the output with a pitch overlay, and a lane of engine states, all on one time axis. PlotRecorder
 * takes the render as it streams: add receives consecutive sample blocks from sample 0, and
 * addState receives one record per engine block. Each reduces its data at once to per-pixel-column
 * levels, spectrogram pixels and state runs, so memory follows the picture's size, not the
 * render's length. draw then paints these with the Layout that makeLayout built at construction;
 * drawRenderPlot runs whole buffers through the same recorder, and writePng encodes the result.
 */
#include "RenderPlot.h"

#include "Spectrogram.h"

#include "compat/JuceCompat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <new>
#include <utility>

namespace squalion::render
{
namespace
{
    constexpr float pi = 3.14159265f;

    // Palette: a light page so the waveforms read like a printout, a dark spectrogram so the
    // pitch line stands out.
    const juce::Colour page { 0xfff7f6f2 };
    const juce::Colour panel { 0xffffffff };
    const juce::Colour frame { 0xff9a9a96 };
    const juce::Colour ink { 0xff26282b };
    const juce::Colour softInk { 0xff5d6166 };
    const juce::Colour grid { 0xffe4e3de };
    const juce::Colour inputPeak { 0xffa9b7c4 }, inputRms { 0xff50677c };
    const juce::Colour outputPeak { 0xff9cc3e6 }, outputRms { 0xff1d5f9e };
    const juce::Colour secondPeak { 0x80f0b080 }, secondRms { 0xa0c0601c }; // right channel, drawn over the left
    const juce::Colour pitchLine { 0xff39f58f };
    const juce::Colour targetLine { 0xffffffff };

    constexpr float spectrumFloorDb = -90.0f; // bottom of the colour scale, below its top
    // Quieter than this is drawn black whatever the loudest bin: the top of the colour scale is
    // the loudest bin or 90 dB above this floor, whichever is higher, so that silence and
    // faint noise look silent instead of being scaled up to fill the colours.
    constexpr float silenceFloorDb = -120.0f;

    /** The "magma" colour scale, sampled at nine points. */
    juce::Colour magma (float v)
    {
        static const std::array<juce::uint32, 9> stops { 0xff000004, 0xff1c1044, 0xff4f127b, 0xff812581, 0xffb5367a,
                                                         0xffe55064, 0xfffb8761, 0xfffec287, 0xfffcfdbf };
        // v from 0 to 1 becomes a position from 0 to 8 among the stops. i stops at 7, so v = 1
        // reads stops[8] at fraction 1. v = 0.5 gives position 4.0, exactly the fifth stop.
        v = std::clamp (v, 0.0f, 1.0f) * static_cast<float> (stops.size() - 1);
        const auto i = std::min (static_cast<size_t> (v), stops.size() - 2);
        return juce::Colour (stops[i]).interpolatedWith (juce::Colour (stops[i + 1]), v - static_cast<float> (i));
    }

    juce::Font font (float height, bool bold = false)
    {
        // Heights below 9 pixels are raised to 9, so small scales keep readable text.
        return compat::makeFont ("DejaVu Sans", std::max (9.0f, height), bold ? juce::Font::bold : juce::Font::plain);
    }

    /** 1, 2 or 5 times a power of ten, so that about `count` steps fill `span`. */
    double niceStep (double span, double count)
    {
        // For a span of 10 s over about 17.4 steps, raw is 0.575 and magnitude 0.1; 0.2 and 0.5 of
        // that fall short, so the step is 1 s. Ten times the magnitude already exceeds raw, so the
        // line after the loop is a fallback.
        const double raw = span / std::max (1.0, count);
        const double magnitude = std::pow (10.0, std::floor (std::log10 (raw)));
        for (const double m : { 1.0, 2.0, 5.0, 10.0 })
            if (m * magnitude >= raw)
                return m * magnitude;
        return 10.0 * magnitude;
    }

    juce::String numberText (double value, double step)
    {
        // Gives just enough decimals for the step: 0.5 and 0.1 get one and 0.05 gets two. The 1e-9
        // keeps an exact power of ten such as 0.1 from rounding up to two decimals.
        if (step >= 1.0)
            return juce::String (juce::roundToInt (value));
        return juce::String (value, static_cast<int> (std::ceil (-std::log10 (step) - 1.0e-9)));
    }

    /** Everything that maps time, amplitude and frequency to pixels. A lane that is not shown
        has an empty area. */
    struct Layout
    {
        // Multiplies every size given in points; it is 1 at the default 1600x1000.
        float scale;
        bool compact;
        int lanes; // plotLane bits, at least one
        float titleSize, lineSize, legendHeight;
        juce::Rectangle<float> header, inputArea, outputArea, spectrumArea, laneArea, colourBar;
        float plotX, plotWidth; // the time axis, shared by every lane
        float lanesTop, lanesBottom;
        double startSeconds; // the first instant shown
        double seconds; // the span shown
        // The spectrogram's frequency range, with lowHz below topHz and topHz at most the Nyquist
        // frequency.
        double lowHz, topHz;
        std::int64_t firstSample, endSample; // the samples [first, end) of the stretch shown

        bool shows (int lane) const { return (lanes & lane) != 0; }

        // Linear in time: startSeconds maps to plotX and startSeconds + seconds to plotX +
        // plotWidth, and times outside the window land outside the axis.
        float xOf (double t) const
        {
            return plotX + static_cast<float> ((t - startSeconds) / seconds) * plotWidth;
        }

        // Logarithmic: lowHz is the lane's bottom edge, topHz its top, and equal ratios take equal
        // heights. With 40 to 10000 Hz, 632 Hz (40 times the square root of 250) sits halfway up.
        float yOfHz (double hz) const
        {
            const double position = std::log (hz / lowHz) / std::log (topHz / lowHz);
            return spectrumArea.getBottom() - static_cast<float> (position) * spectrumArea.getHeight();
        }

        /** The grid instants inside the stretch shown, whole multiples of step. */
        std::vector<double> ticks (double step, bool withEnds) const
        {
            std::vector<double> result;
            const double end = startSeconds + seconds;
            // The tolerance is relative to the end time, so a tick that misses an edge only
            // through rounding still counts as on it.
            const double slack = 1.0e-9 * std::max (1.0, end);
            for (auto k = static_cast<std::int64_t> (std::ceil ((startSeconds - slack) / step));; ++k)
            {
                const double t = static_cast<double> (k) * step;
                if (t > end + slack)
                    break;
                // withEnds keeps ticks on the first or last instant; without it they are dropped,
                // as those lines would sit on the lane frame. For 0 to 3 s at a 1 s step, that
                // gives 0, 1, 2 and 3 with ends, and 1 and 2 without.
                if (withEnds || (t > startSeconds + slack && t < end - slack))
                    result.push_back (t);
            }
            return result;
        }
    };

    // One lane's share of the available height, and the rectangle that receives it.
    struct LaneShare
    {
        int lane;
        float weight;
        juce::Rectangle<float>* area;
    };

    // The pointers aim into the given Layout, so the array is used only while that Layout is alive
    // and in place. With all four lanes the weights add up to 1.
    std::array<LaneShare, 4> laneShares (Layout& l)
    {
        return { { { plotLane::input, 0.19f, &l.inputArea }, { plotLane::output, 0.19f, &l.outputArea }, { plotLane::spectrogram, 0.54f, &l.spectrumArea }, { plotLane::states, 0.08f, &l.laneArea } } };
    }

    Layout makeLayout (const PlotSetup& data)
    {
        const int width = data.width, height = data.height;
        const bool compact = data.compact;

        Layout l {};
        l.compact = compact;
        // No lane bit set means all lanes, so the layout always holds at least one.
        l.lanes = (data.lanes & plotLane::all) != 0 ? (data.lanes & plotLane::all) : plotLane::all;
        // A compact figure is meant to be shown at about 400 pixels per 420 of its width.
        const float automaticScale = compact ? static_cast<float> (width) / 420.0f
                                             : std::min (static_cast<float> (width) / 1600.0f, static_cast<float> (height) / 1000.0f);
        // An explicit scale is used as given. Otherwise the scale follows the picture's size
        // within 0.5 to 3, so 1600x1000 gives 1 and 3200x2000 gives 2.
        l.scale = data.scale > 0.0f ? data.scale : std::clamp (automaticScale, 0.5f, 3.0f);

        const auto totalSamples = data.totalSamples;
        // At least a millisecond, so an empty render still has a time span to divide by.
        const double totalSeconds = std::max (1.0e-3, static_cast<double> (totalSamples) / data.sampleRate);
        l.startSeconds = std::clamp (data.fromSeconds, 0.0, totalSeconds);
        // A toSeconds at or before the start (the default -1) means to the end; a window past the
        // end is cut to the render's length.
        const double endSeconds = data.toSeconds > l.startSeconds ? std::min (data.toSeconds, totalSeconds) : totalSeconds;
        l.seconds = std::max (1.0e-3, endSeconds - l.startSeconds);
        // At 8000 Hz, a range of 5000:10000 becomes 2000 to 4000 Hz.
        l.topHz = std::min (data.highHz, 0.5 * data.sampleRate);
        l.lowHz = data.lowHz < l.topHz ? data.lowHz : 0.5 * l.topHz; // a range above the Nyquist frequency shows its top octave
        l.firstSample = static_cast<std::int64_t> (std::lround (l.startSeconds * data.sampleRate));
        // endSample never passes totalSamples, so the waveforms and spectrogram never wait for
        // samples the render will not supply.
        l.endSample = std::min (totalSamples, static_cast<std::int64_t> (std::lround (endSeconds * data.sampleRate)));

        const float s = l.scale;
        l.titleSize = (compact ? 15.0f : 22.0f) * s;
        l.lineSize = 13.5f * s;
        l.legendHeight = 22.0f * s;
        // A full header stacks the title, one row per subtitle line and the legend row. A compact
        // one holds the title, or only a thin margin when there is none.
        const float headerHeight = compact ? (data.title.isEmpty() ? 8.0f * s : l.titleSize * 1.7f)
                                           : 14.0f * s + l.titleSize * 1.3f + static_cast<float> (data.subtitleLines.size()) * l.lineSize * 1.35f
                                                 + l.legendHeight + 12.0f * s;
        auto body = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height));
        l.header = body.removeFromTop (headerHeight).reduced ((compact ? 6.0f : 18.0f) * s, 0.0f);
        // Margins for the amplitude and frequency labels on the left, the colour bar and its
        // labels on the right, and the time axis below; what remains is the lanes' area.
        body.removeFromLeft ((compact ? 46.0f : 100.0f) * s);
        body.removeFromRight ((compact ? 18.0f : 110.0f) * s);
        body.removeFromBottom ((compact ? 24.0f : 56.0f) * s);
        l.plotX = body.getX();
        l.plotWidth = body.getWidth();

        // Lane heights in proportion; the spectrogram gets the most.
        int laneCount = 0;
        float weights = 0.0f;
        for (const auto& share : laneShares (l))
            if (l.shows (share.lane))
            {
                ++laneCount;
                weights += share.weight;
            }
        const float gap = (compact ? 8.0f : 14.0f) * s;
        // Gaps go only between the shown lanes, and each lane takes its weight over the sum of the
        // shown weights of the remaining height. With only the spectrogram and states shown, the
        // spectrogram gets 0.54 / 0.62, about 87 percent.
        const float available = body.getHeight() - static_cast<float> (laneCount - 1) * gap;
        l.lanesTop = body.getY();
        for (const auto& share : laneShares (l))
        {
            if (! l.shows (share.lane))
                continue;
            // A gap precedes every lane but the first.
            if (body.getY() > l.lanesTop)
                body.removeFromTop (gap);
            *share.area = body.removeFromTop (available * share.weight / weights);
        }
        l.lanesBottom = body.getY();
        // Only full figures get the colour bar, placed in the right margin beside the spectrogram;
        // an empty bar tells drawSpectrogram to leave it out.
        if (! compact && l.shows (plotLane::spectrogram))
            l.colourBar = juce::Rectangle<float> (l.spectrumArea.getRight() + 14.0f * s, l.spectrumArea.getY(), 14.0f * s, l.spectrumArea.getHeight());
        return l;
    }

    void drawRotatedLabel (juce::Graphics& g, const juce::String& text, float centreX, float centreY, float size)
    {
        // The saved state undoes the rotation on return. The 300-unit text box is centred on the
        // point before rotating, so the label reads upward through it.
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-pi / 2.0f, centreX, centreY));
        g.setFont (font (size));
        g.setColour (softInk);
        g.drawText (text, juce::Rectangle<float> (centreX - 150.0f, centreY - size, 300.0f, 2.0f * size), juce::Justification::centred);
    }

    void drawPanelTitle (juce::Graphics& g, const Layout& l, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour)
    {
        const auto f = font (12.5f * l.scale, true);
        g.setFont (f);
        const auto width = static_cast<float> (compat::stringWidthInt (f, text)) + 10.0f * l.scale;
        const auto height = f.getHeight() + 4.0f * l.scale;
        // A compact waveform lane has its title at the bottom, clear of the phrase's captions.
        const bool atBottom = l.compact && area != l.spectrumArea;
        // The box sits at the lane's right edge, one unit inside it, sized to the text plus
        // padding.
        const auto box = juce::Rectangle<float> (area.getRight() - width - 1.0f, atBottom ? area.getBottom() - height - 1.0f : area.getY() + 1.0f, width, height);
        g.setColour (colour.withAlpha (0.85f));
        g.fillRect (box);
        g.setColour (colour.contrasting (0.9f));
        g.drawText (text, box, juce::Justification::centred);
    }

    void drawTimeGrid (juce::Graphics& g, const Layout& l, juce::Rectangle<float> area, double step, juce::Colour colour)
    {
        g.setColour (colour);
        // Edge ticks are left out so the grid does not draw over the lane's frame.
        for (const double t : l.ticks (step, false))
            g.drawVerticalLine (juce::roundToInt (l.xOf (t)), area.getY(), area.getBottom());
    }

    /** Peaks and RMS of the samples one pixel column covers. */
    struct ColumnLevels
    {
        // low and high start at zero, so each column's peak bar always reaches the centre line.
        float low = 0.0f, high = 0.0f;
        double squares = 0.0;
    };

    /** The columns of one waveform lane: the stretch shown, `total` samples from `offset`, spread
        over the columns as whole samples, each column at least one sample wide. */
    struct WaveformColumns
    {
        std::int64_t offset = 0, total = 0;
        int columns = 0;
        std::vector<std::vector<ColumnLevels>> channels;
        int current = 0; // the first column not yet complete

        // Column c covers samples [from (c), to (c)) of the stretch. With 1000 samples over 400
        // columns, column 0 covers 0 to 2 and column 1 covers 2 to 5. With fewer samples than
        // columns, the one-sample minimum makes neighbouring columns read the same sample.
        std::int64_t from (int c) const { return static_cast<std::int64_t> (c) * total / columns; }
        std::int64_t to (int c) const { return std::max (from (c) + 1, static_cast<std::int64_t> (c + 1) * total / columns); }

        /** Samples [start, start + n) of the whole render, channel by channel. */
        void add (const float* const* samples, std::int64_t start, int n)
        {
            // The block's part of the stretch, as stretch-relative indices; a block wholly before
            // or after the stretch adds nothing.
            const auto first = std::max<std::int64_t> (0, start - offset);
            const auto end = std::min (total, start + n - offset);
            if (first >= end)
                return;
            // Starting at current skips columns already complete. A column the block only partly
            // reaches stays open and is continued by the next call.
            for (int c = current; c < columns && from (c) < end; ++c)
            {
                const auto a = std::max (from (c), first), b = std::min ({ to (c), total, end });
                for (size_t ch = 0; ch < channels.size(); ++ch)
                {
                    auto& column = channels[ch][static_cast<size_t> (c)];
                    const float* x = samples[ch];
                    for (auto i = a; i < b; ++i)
                    {
                        // offset + i is the sample's index in the whole render, so subtracting
                        // start gives its index in the block.
                        const float v = x[offset + i - start];
                        column.low = std::min (column.low, v);
                        column.high = std::max (column.high, v);
                        column.squares += static_cast<double> (v) * static_cast<double> (v);
                    }
                }
            }
            // current moves past every column whose samples have now all arrived.
            while (current < columns && std::min (to (current), total) <= end)
                ++current;
        }
    };

    /** Peaks (light) and RMS (dark) per pixel column, on a symmetric amplitude scale. */
    void drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, const WaveformColumns& wave, int channel, float amplitudeScale,
                       juce::Colour peakColour, juce::Colour rmsColour)
    {
        const float middle = area.getCentreY();
        const float halfHeight = area.getHeight() * 0.5f;
        // Values beyond amplitudeScale are held at the lane's edge.
        const auto y = [&] (float value)
        { return middle - std::clamp (value / amplitudeScale, -1.0f, 1.0f) * halfHeight; };

        const auto& levels = wave.channels[static_cast<size_t> (channel)];
        for (int c = 0; c < wave.columns && wave.total > 0; ++c)
        {
            const auto& column = levels[static_cast<size_t> (c)];
            // RMS over the samples the column covers, as from and to give them. Each bar is at
            // least one pixel tall, so silence still shows as a line.
            const auto rms = static_cast<float> (std::sqrt (column.squares / static_cast<double> (wave.to (c) - wave.from (c))));
            // One pixel per column from the lane's left edge; the constructor made the column
            // count equal the axis width.
            const float x = area.getX() + static_cast<float> (c);
            g.setColour (peakColour);
            g.fillRect (x, y (column.high), 1.0f, std::max (1.0f, y (column.low) - y (column.high)));
            g.setColour (rmsColour);
            g.fillRect (x, y (rms), 1.0f, std::max (1.0f, y (-rms) - y (rms)));
        }
    }

    void drawAmplitudeAxis (juce::Graphics& g, const Layout& l, juce::Rectangle<float> area, float amplitudeScale)
    {
        g.setFont (font ((l.compact ? 12.0f : 11.5f) * l.scale));
        // Small scales get three decimals, so 0.05 reads -0.050, -0.025 and 0.000 instead of
        // rounding the halves.
        const int decimals = l.compact ? 1 : (amplitudeScale < 0.2f ? 3 : 2);
        for (const float fraction : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        {
            const float yy = area.getCentreY() - fraction * area.getHeight() * 0.5f;
            // The zero line is drawn darker than the others.
            g.setColour (fraction == 0.0f ? frame : grid);
            g.drawHorizontalLine (juce::roundToInt (yy), area.getX(), area.getRight());
            // Stacked compact lanes are close: the labels of their edges would run into each other.
            if (l.compact && std::abs (fraction) == 1.0f)
                continue;
            g.setColour (softInk);
            const auto value = static_cast<double> (fraction * amplitudeScale);
            g.drawText (juce::String (value, decimals), juce::Rectangle<float> (area.getX() - 60.0f * l.scale, yy - 8.0f * l.scale, 54.0f * l.scale, 16.0f * l.scale),
                        juce::Justification::centredRight);
        }
    }

    /** Frequencies worth a grid line between low and high: 1, 2 and 5 times powers of ten over
        a wide range, more of each decade over a few octaves, evenly spaced steps over less. */
    std::vector<double> frequencyTicks (double low, double high)
    {
        std::vector<double> ticks;
        // A ratio of 10 or more gets 1, 2 and 5 per decade, 3 to 10 gets seven steps a decade, and
        // narrower ranges get about four even steps. For 40 to 10000 Hz this gives 50, 100, 200,
        // 500, 1k, 2k, 5k and 10k; for 200 to 500 Hz it gives steps of 100.
        if (high / low >= 3.0)
        {
            const auto steps = high / low >= 10.0 ? std::vector<double> { 1.0, 2.0, 5.0 } : std::vector<double> { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0 };
            // Decades start at 10 Hz, the lowest --plot-hz bound.
            for (double decade = 10.0; decade <= high; decade *= 10.0)
                for (const double m : steps)
                    if (m * decade >= low && m * decade <= high)
                        ticks.push_back (m * decade);
            return ticks;
        }
        const double step = niceStep (high - low, 4.0);
        for (double hz = std::ceil (low / step) * step; hz <= high; hz += step)
            ticks.push_back (hz);
        return ticks;
    }

    /** The spectrogram's columns reduced to the picture's rows, in dB, and the loudest bin of
        all: enough to colour the lane once the whole render has streamed past. */
    struct SpectrogramPixels
    {
        int columns = 0, rows = 0;
        std::vector<std::pair<double, double>> rowBins; // the bins each row covers
        std::vector<float> levels; // [column * rows + row], dB
        // Starts far below any level, so the first bin replaces it. It is taken over all bins,
        // including those outside the lane's frequency range.
        float loudest = -200.0f;

        /** Each pixel row covers a band of frequencies; it shows the strongest bin in its band,
            or the interpolated value between two bins where the band is narrower than a bin. */
        void addColumn (int c, const std::vector<float>& column)
        {
            for (const auto v : column)
                loudest = std::max (loudest, v);
            // The column must hold at least two bins: interpolation reads bin k + 1, with k at
            // most last - 1.
            const auto last = column.size() - 1;
            float* out = levels.data() + static_cast<size_t> (c) * static_cast<size_t> (rows);
            for (int r = 0; r < rows; ++r)
            {
                const auto [lowBin, highBin] = rowBins[static_cast<size_t> (r)];
                float db;
                // A band narrower than one bin reads the straight line between the two bins around
                // its centre: a centre of 12.25 bins gives bin 12 plus a quarter of the step to
                // bin 13.
                if (highBin - lowBin < 1.0)
                {
                    const double centre = 0.5 * (lowBin + highBin);
                    const auto k = std::min (static_cast<size_t> (centre), last - 1);
                    const auto fraction = static_cast<float> (centre - static_cast<double> (k));
                    db = column[k] + fraction * (column[k + 1] - column[k]);
                }
                else
                {
                    // A wider band takes its loudest bin, from the bin its lower edge falls in to
                    // the bin its upper edge falls in, clamped to the last bin.
                    db = -200.0f;
                    for (auto k = static_cast<size_t> (lowBin); k <= std::min (static_cast<size_t> (highBin), last); ++k)
                        db = std::max (db, column[k]);
                }
                out[r] = db;
            }
        }

        /** The level drawn at the top of the colour scale. */
        float top() const { return std::max (loudest, silenceFloorDb - spectrumFloorDb); }
        // Quiet means the loudest bin lies below -30 dB (silenceFloorDb - spectrumFloorDb), the
        // lowest top the scale allows, so the colours are tied to full scale instead of to the
        // loudest bin.
        bool quiet() const { return top() > loudest; }
    };

    void drawSpectrogram (juce::Graphics& g, juce::Image& image, const Layout& l, const SpectrogramPixels& spectrogram)
    {
        // One image pixel per spectrogram column and row, from the lane's rounded corner; columns
        // and rows match the rounded area, as the constructor made them.
        const auto area = l.spectrumArea.toNearestInt();
        const int columns = spectrogram.columns, rows = spectrogram.rows;
        if (columns <= 0 || rows <= 0)
            return;

        const float top = spectrogram.top();
        {
            // The inner block ends direct pixel access before the Graphics object draws the grid
            // and labels over the same image.
            juce::Image::BitmapData pixels (image, area.getX(), area.getY(), columns, rows, juce::Image::BitmapData::writeOnly);
            // Each level maps to the scale as (db - top + 90) / 90: the top gives 1, 90 dB below
            // it gives 0, and anything lower is clamped to black.
            for (int c = 0; c < columns; ++c)
            {
                const float* column = spectrogram.levels.data() + static_cast<size_t> (c) * static_cast<size_t> (rows);
                for (int r = 0; r < rows; ++r)
                    pixels.setPixelColour (c, r, magma ((column[r] - top - spectrumFloorDb) / -spectrumFloorDb));
            }
        }
        // When quiet, the colour bar's labels shift from relative to the loudest bin to relative
        // to full scale: top is then -30, so 0, -30, -60 and -90 read -30, -60, -90 and -120.
        const int labelOffset = spectrogram.quiet() ? static_cast<int> (top) : 0;

        // Frequency grid and labels.
        g.setFont (font ((l.compact ? 12.0f : 11.5f) * l.scale));
        for (const double hz : frequencyTicks (l.lowHz, l.topHz))
        {
            const float yy = l.yOfHz (hz);
            g.setColour (juce::Colours::white.withAlpha (0.16f));
            g.drawHorizontalLine (juce::roundToInt (yy), l.spectrumArea.getX(), l.spectrumArea.getRight());
            g.setColour (softInk);
            // Whole thousands read as 1k, 2k and so on; others, such as 2500, are shown in plain
            // Hz.
            const bool kilo = hz >= 1000.0 && std::fmod (hz, 1000.0) == 0.0;
            const auto text = kilo ? juce::String (juce::roundToInt (hz / 1000.0)) + "k" : juce::String (juce::roundToInt (hz));
            g.drawText (text, juce::Rectangle<float> (l.spectrumArea.getX() - 60.0f * l.scale, yy - 8.0f * l.scale, 54.0f * l.scale, 16.0f * l.scale),
                        juce::Justification::centredRight);
        }

        // Colour bar: what the colours mean, relative to the loudest bin (or in dB re full
        // scale when the silence floor sets the top).
        const auto bar = l.colourBar;
        if (bar.isEmpty())
            return;
        // Painted one row at a time, brightest at the top, matching the spectrogram's mapping.
        for (int y = 0; y < static_cast<int> (bar.getHeight()); ++y)
        {
            g.setColour (magma (1.0f - static_cast<float> (y) / bar.getHeight()));
            g.fillRect (bar.getX(), bar.getY() + static_cast<float> (y), bar.getWidth(), 1.0f);
        }
        g.setColour (frame);
        g.drawRect (bar, 1.0f);
        g.setColour (softInk);
        g.setFont (font (11.0f * l.scale));
        // Labels every 30 dB from 0 down to the -90 dB floor, placed at db / -90 of the bar's
        // height.
        for (int db = 0; db >= static_cast<int> (spectrumFloorDb); db -= 30)
        {
            const float yy = bar.getY() + bar.getHeight() * static_cast<float> (db) / spectrumFloorDb;
            g.drawText (juce::String (db + labelOffset) + " dB", juce::Rectangle<float> (bar.getRight() + 4.0f * l.scale, yy - 8.0f * l.scale, 60.0f * l.scale, 16.0f * l.scale),
                        juce::Justification::centredLeft);
        }
    }

    /** Lines through consecutive points; a gap or a jump of more than two semitones starts a
        new line instead of drawing a cliff. */
    struct LineBuilder
    {
        std::vector<juce::Path> lines;
        bool open = false;
        float lastHz = 0.0f;

        // A point joins the previous one only when both are shown and the pitch moved less than
        // two semitones, a log2 ratio under 1/6: 220 to 240 Hz joins, while 220 to 250 Hz starts a
        // new line. A point that is not shown breaks the line.
        void add (bool shown, float x, float y, float hz)
        {
            if (shown && open && std::abs (std::log2 (hz / lastHz)) < 2.0f / 12.0f)
                lines.back().lineTo (x, y);
            else if (shown)
            {
                lines.emplace_back();
                lines.back().startNewSubPath (x, y);
            }
            open = shown;
            // lastHz is updated even for hidden points, but open is then false, so that value is
            // not compared.
            lastHz = hz;
        }
    };

    constexpr float confidentPitch = 0.5f; // below this the published pitch is drawn faint

    /** The published pitch where it is valid (faint where its confidence is low) and the locked
        target, over the spectrogram. */
    template <typename Records>
    void drawPitchOverlay (juce::Graphics& g, const Layout& l, const Records& blocks, double sampleRate)
    {
        LineBuilder confident, doubtful, target;
        // Frequencies outside the lane's range are not drawn and break the line, like an invalid
        // pitch.
        const auto inRange = [&l] (float hz)
        { return static_cast<double> (hz) >= l.lowHz && static_cast<double> (hz) <= l.topHz; };

        for (const auto& b : blocks)
        {
            // Each block is placed at the time of its last sample.
            const float x = l.xOf (static_cast<double> (b.endSample) / sampleRate);
            const bool pitchShown = b.pitchValid && inRange (b.pitchHz);
            const float pitchY = pitchShown ? l.yOfHz (static_cast<double> (b.pitchHz)) : 0.0f;
            // A confidence at or above 0.5 is drawn bold.
            const bool sure = b.pitchConfidence >= confidentPitch;
            // Each block's line reaches back to the previous point, so the two kinds join up.
            confident.add (pitchShown && sure, x, pitchY, b.pitchHz);
            doubtful.add (pitchShown && ! sure, x, pitchY, b.pitchHz);

            // The target is drawn only while the engine reports it locked.
            const bool targetShown = b.locked && inRange (b.targetHz);
            target.add (targetShown, x, targetShown ? l.yOfHz (static_cast<double> (b.targetHz)) : 0.0f, b.targetHz);
        }

        juce::Graphics::ScopedSaveState state (g);
        // The lines are clipped to the lane, and the saved state removes the clip afterwards.
        g.reduceClipRegion (l.spectrumArea.toNearestInt());

        // The framework's dashing runs across sub-paths, so each line is dashed on its own.
        const float dash[] = { 7.0f * l.scale, 5.0f * l.scale };
        // The target is drawn first so the pitch lines go over it; each dashed line has a wider
        // dark copy underneath so it reads against bright bins.
        for (const auto& line : target.lines)
        {
            juce::Path shadow, dashed;
            juce::PathStrokeType (3.6f * l.scale).createDashedStroke (shadow, line, dash, 2);
            juce::PathStrokeType (1.6f * l.scale).createDashedStroke (dashed, line, dash, 2);
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillPath (shadow);
            g.setColour (targetLine);
            g.fillPath (dashed);
        }

        const juce::PathStrokeType thin (1.3f * l.scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const juce::PathStrokeType shadow (4.0f * l.scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const juce::PathStrokeType bold (2.0f * l.scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        // Doubtful lines are drawn faint and thin, then confident ones with a dark shadow, so
        // confident pitch stays on top where the two overlap.
        for (const auto& line : doubtful.lines)
        {
            g.setColour (pitchLine.withAlpha (0.45f));
            g.strokePath (line, thin);
        }
        for (const auto& line : confident.lines)
        {
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.strokePath (line, shadow);
            g.setColour (pitchLine);
            g.strokePath (line, bold);
        }
    }

    /** A stretch of samples [start, end) in one engine state. */
    struct StateRun
    {
        std::int64_t start, end;
        EngineState state;
    };

    void drawStateLane (juce::Graphics& g, const Layout& l, const std::vector<StateRun>& runs, bool available, double sampleRate)
    {
        const auto area = l.laneArea;
        // Without any state records, the lane says so instead of staying blank.
        if (! available)
        {
            g.setColour (grid);
            g.fillRect (area);
            g.setColour (softInk);
            g.setFont (font (12.0f * l.scale));
            g.drawText ("engine states unavailable", area, juce::Justification::centred);
            return;
        }

        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area.toNearestInt());
        g.setFont (font (12.0f * l.scale, true));
        for (const auto& run : runs)
        {
            // A run of blocks in one state: one rectangle, named when there is room.
            const float x0 = l.xOf (static_cast<double> (run.start) / sampleRate);
            const float x1 = l.xOf (static_cast<double> (run.end) / sampleRate);
            const auto colour = stateColour (run.state);
            // At least one pixel wide so short runs still show, and cut to the lane; a run wholly
            // outside the window is skipped.
            const auto box = juce::Rectangle<float> (x0, area.getY(), std::max (1.0f, x1 - x0), area.getHeight()).getIntersection (area);
            if (box.isEmpty())
                continue;
            g.setColour (colour);
            g.fillRect (box);
            const juce::String name = engineStateName (run.state);
            // The name appears only when it fits inside the box with 8 pixels to spare.
            if (static_cast<float> (compat::stringWidthInt (g.getCurrentFont(), name)) + 8.0f < box.getWidth())
            {
                g.setColour (colour.contrasting (0.85f));
                g.drawText (name, box, juce::Justification::centred);
            }
        }
    }

    void drawMoments (juce::Graphics& g, const Layout& l, const std::vector<PhraseMoment>& moments)
    {
        // Moment lines cross every lane, from the top of the first to the bottom of the last.
        const auto area = juce::Rectangle<float> (l.plotX, l.lanesTop, l.plotWidth, l.lanesBottom - l.lanesTop);
        const auto f = font (11.5f * l.scale);
        g.setFont (f);
        const float rowHeight = f.getHeight() + 2.0f * l.scale;
        float lastRight[2] = { -1.0e9f, -1.0e9f };
        for (const auto& m : moments)
        {
            // Only moments inside [start, start + seconds) of the window are drawn.
            if (m.seconds < l.startSeconds || m.seconds >= l.startSeconds + l.seconds)
                continue;
            const float x = l.xOf (m.seconds);
            g.setColour (ink.withAlpha (0.35f));
            const float dash[] = { 3.0f, 3.0f };
            g.drawDashedLine (juce::Line<float> (x, area.getY(), x, area.getBottom()), dash, 2, 1.0f);

            // Captions take the upper row unless it would overlap the previous one.
            const auto width = static_cast<float> (compat::stringWidthInt (f, m.label)) + 6.0f * l.scale;
            // Row 0 is used when this line lies right of where the last row-0 caption ended;
            // otherwise row 1 is used, whatever it already holds.
            const int row = x > lastRight[0] ? 0 : 1;
            lastRight[row] = x + width;
            // A caption that would run past the right edge goes to the left of its line.
            const float left = x + 2.0f + width > area.getRight() ? x - 2.0f - width : x + 2.0f;
            const auto box = juce::Rectangle<float> (left, area.getY() + 2.0f + static_cast<float> (row) * rowHeight, width, rowHeight);
            g.setColour (panel.withAlpha (0.85f));
            g.fillRect (box);
            g.setColour (ink);
            g.drawText (m.label, box.reduced (2.0f * l.scale, 0.0f), juce::Justification::centredLeft);
        }
    }

    void drawLegend (juce::Graphics& g, const Layout& l, juce::Rectangle<float> row, bool stereo)
    {
        const auto f = font (12.5f * l.scale);
        g.setFont (f);
        const float swatch = 14.0f * l.scale, gap = 8.0f * l.scale;
        float x = row.getX();
        const float cy = row.getCentreY();

        // Each helper draws at x and moves it right, so the legend is laid out left to right in
        // call order.
        const auto label = [&] (const juce::String& text)
        {
            g.setColour (ink);
            const auto w = static_cast<float> (compat::stringWidthInt (f, text));
            g.drawText (text, juce::Rectangle<float> (x, row.getY(), w + 2.0f, row.getHeight()), juce::Justification::centredLeft);
            x += w + 2.5f * gap;
        };
        const auto box = [&] (juce::Colour c)
        {
            g.setColour (c);
            g.fillRect (x, cy - swatch * 0.5f, swatch, swatch);
            g.setColour (frame);
            g.drawRect (x, cy - swatch * 0.5f, swatch, swatch, 1.0f);
            x += swatch + gap * 0.6f;
        };

        label ("engine state:");
        // Pulls the first swatch closer to its heading than the usual gap after a label.
        x -= 1.5f * gap;
        // One swatch per state value from 0 through Decay, in the colours the state lane uses.
        for (int s = 0; s <= static_cast<int> (EngineState::Decay); ++s)
        {
            box (stateColour (static_cast<EngineState> (s)));
            label (engineStateName (static_cast<EngineState> (s)));
        }
        x += gap;

        // Line samples on a patch of the spectrogram's dark background.
        const auto lineSample = [&] (bool dashed, juce::Colour colour, const juce::String& text)
        {
            const float w = 34.0f * l.scale;
            // A patch at the dark end of the magma scale, like the spectrogram's background.
            g.setColour (magma (0.05f));
            g.fillRect (x, cy - swatch * 0.5f, w, swatch);
            g.setColour (colour);
            if (dashed)
            {
                const float dash[] = { 7.0f * l.scale, 5.0f * l.scale };
                g.drawDashedLine (juce::Line<float> (x + 2.0f, cy, x + w - 2.0f, cy), dash, 2, 1.6f * l.scale);
            }
            else
            {
                g.drawLine (x + 2.0f, cy, x + w - 2.0f, cy, 2.0f * l.scale);
            }
            x += w + gap * 0.6f;
            label (text);
        };
        lineSample (false, pitchLine, "published pitch (faint: confidence < 0.5)");
        lineSample (true, targetLine, "locked target");

        const auto waveSample = [&] (juce::Colour peak, juce::Colour rms, const juce::String& text)
        {
            g.setColour (peak);
            g.fillRect (x, cy - swatch * 0.5f, swatch, swatch);
            g.setColour (rms);
            // The RMS band covers the middle half of the peak swatch, as it does in the lanes.
            g.fillRect (x, cy - swatch * 0.25f, swatch, swatch * 0.5f);
            x += swatch + gap * 0.6f;
            label (text);
        };
        x += gap;
        waveSample (outputPeak, outputRms, stereo ? "left: peak / RMS" : "waveform peak / RMS");
        if (stereo)
            waveSample (secondPeak, secondRms, "right");
    }
} // namespace

// Colours of the engine states, shared by the state lane and the legend; a value matching no case
// gets black.
juce::Colour stateColour (EngineState state) noexcept
{
    switch (state)
    {
        case EngineState::Idle:
            return juce::Colour (0xffb4b8bd);
        case EngineState::Listen:
            return juce::Colour (0xff4a90d9);
        case EngineState::Lock:
            return juce::Colour (0xff22b0a0);
        case EngineState::Bloom:
            return juce::Colour (0xfff2a93b);
        case EngineState::Sustain:
            return juce::Colour (0xffd64541);
        case EngineState::Decay:
            return juce::Colour (0xff8e5cc4);
    }
    return juce::Colours::black;
}

// State of one recording: the layout fixed at construction, the reduced waveform, spectrogram and
// state data, and the image. position counts the samples added so far, so add must receive
// consecutive blocks from sample 0.
struct PlotRecorder::Impl
{
    PlotSetup setup;
    Layout layout;
    juce::Image image; // allocated before the render, so that a picture too large fails at once
    // Set by the first draw, which hands over the preallocated image; any later draw allocates a
    // new one.
    bool imageUsed = false;
    std::int64_t position = 0;

    WaveformColumns inputWave, outputWave;
    // Starts just above zero, so a silent render still picks the smallest amplitude scale, 0.01.
    float peak = 1.0e-4f; // of input and output over the stretch shown

    SpectrogramPixels spectrogram;
    std::unique_ptr<StreamingSpectrogram> spectrogramStream;
    // A reused buffer for the averaged output fed to the spectrogram.
    std::vector<float> mono;

    // anyState records whether any block record arrived; without one the state lane reads
    // unavailable. Once thinned is set, records go through addThinned instead of into exact.
    bool anyState = false, thinned = false;
    std::deque<BlockState> exact; // every block's record, while they are few (in chunks: never copied to grow)
    std::vector<StateRun> runs; // once thinned
    std::vector<BlockState> points; // once thinned: the pitch overlay's
    // Bucket sizes are in samples from the window's start; the counts give the number of buckets
    // across the window.
    double viewStart = 0.0, runBucket = 1.0, pointBucket = 1.0, runBuckets = 0.0, pointBuckets = 0.0;

    /** The bucket a sample falls in; all before the stretch shown share one, all after it too. */
    double bucketOf (std::int64_t sample, double size, double count) const
    {
        // Floor of the distance from the window start, in buckets, clamped to -1 and count. With
        // viewStart 0 and a size of 10, sample 25 lands in bucket 2, and every sample before the
        // window lands in -1.
        return std::clamp (std::floor ((static_cast<double> (sample) - viewStart) / size), -1.0, count);
    }

    void addThinned (const BlockState& s)
    {
        const auto start = s.endSample - s.numSamples;
        // A record in the same state as the last run only extends it.
        if (! runs.empty() && runs.back().state == s.state)
        {
            runs.back().end = s.endSample;
        }
        else if (! runs.empty() && bucketOf (runs.back().start, runBucket, runBuckets) == bucketOf (start, runBucket, runBuckets))
        {
            // The last run began in this same eighth of a column: too short to see, it takes
            // the colour of what follows (as the later run would be painted over it).
            runs.back().state = s.state;
            runs.back().end = s.endSample;
            // If the run before now has the same state, the two merge, so consecutive runs never
            // share a state.
            if (runs.size() > 1 && runs[runs.size() - 2].state == s.state)
            {
                const auto end = runs.back().end;
                runs.pop_back();
                runs.back().end = end;
            }
        }
        else
        {
            runs.push_back ({ start, s.endSample, s.state });
        }

        // Pitch points keep one record per quarter-column bucket, the latest block in a bucket
        // replacing the earlier one.
        if (! points.empty() && bucketOf (points.back().endSample, pointBucket, pointBuckets) == bucketOf (s.endSample, pointBucket, pointBuckets))
            points.back() = s;
        else
            points.push_back (s);
    }

    void thin()
    {
        // Runs the stored records through the same reduction, in order, before dropping them.
        thinned = true;
        for (const auto& s : exact)
            addThinned (s);
        // Swapping with an empty deque frees its storage, which clearing it need not do.
        std::deque<BlockState>().swap (exact);
    }

    /** Consecutive blocks in one state, as the state lane draws them. */
    std::vector<StateRun> stateRuns() const
    {
        // Thinned runs were merged as records arrived; exact records are merged here into runs of
        // consecutive identical states.
        if (thinned)
            return runs;
        std::vector<StateRun> result;
        for (const auto& s : exact)
        {
            if (! result.empty() && result.back().state == s.state)
                result.back().end = s.endSample;
            else
                result.push_back ({ s.endSample - s.numSamples, s.endSample, s.state });
        }
        return result;
    }
};

namespace
{
    /** A cleared picture; the framework hands out an image without pixels when memory runs out,
        which would fail only when drawn into. */
    juce::Image blankPicture (int width, int height)
    {
        // A cleared RGB software image of the picture's size.
        juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        // An image without pixel data becomes bad_alloc here, at once, instead of failing later
        // when drawn into.
        if (juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data == nullptr)
            throw std::bad_alloc();
        return image;
    }
} // namespace

PlotRecorder::PlotRecorder (const PlotSetup& setup) : impl (std::make_unique<Impl>())
{
    // The layout and the picture come first, so an impossible size throws before any sample is
    // taken.
    auto& d = *impl;
    d.setup = setup;
    d.layout = makeLayout (setup);
    d.image = blankPicture (setup.width, setup.height);
    const auto& l = d.layout;

    // Every lane is as wide as the time axis.
    const int columns = static_cast<int> (l.plotWidth);
    const std::pair<WaveformColumns*, int> waves[] = { { &d.inputWave, setup.inputChannels }, { &d.outputWave, setup.outputChannels } };
    for (const auto& [wave, channels] : waves)
    {
        const bool shown = l.shows (wave == &d.inputWave ? plotLane::input : plotLane::output);
        // Both waves cover the window's samples, cut to the render's length; a hidden lane gets no
        // columns, so add collects nothing for it.
        wave->offset = std::min (l.firstSample, setup.totalSamples);
        wave->total = std::max<std::int64_t> (0, std::min (l.endSample, setup.totalSamples) - wave->offset);
        wave->columns = shown ? columns : 0;
        wave->channels.assign (static_cast<size_t> (channels), std::vector<ColumnLevels> (static_cast<size_t> (wave->columns)));
    }

    const auto area = l.spectrumArea.toNearestInt();
    // The spectrogram is reduced to one column per pixel of its lane and one level per row.
    if (l.shows (plotLane::spectrogram) && area.getWidth() > 0 && area.getHeight() > 0)
    {
        auto& sp = d.spectrogram;
        sp.columns = area.getWidth();
        sp.rows = area.getHeight();
        sp.levels.assign (static_cast<size_t> (sp.columns) * static_cast<size_t> (sp.rows), 0.0f);
        // binHz is the width of one FFT bin: the sample rate over the FFT size
        // StreamingSpectrogram chooses for that rate.
        const double binHz = setup.sampleRate / static_cast<double> (StreamingSpectrogram::fftSizeFor (setup.sampleRate));
        const int rows = sp.rows;
        sp.rowBins.resize (static_cast<size_t> (rows));
        for (int r = 0; r < rows; ++r)
        {
            const auto hzAt = [&] (double position)
            { return l.lowHz * std::pow (l.topHz / l.lowHz, position); };
            // Row 0 is the top of the lane. Each row spans the frequencies between its lower and
            // upper edges on the log axis, stored in bins, so low rows can be narrower than one
            // bin while high rows span many.
            const double top = hzAt (1.0 - static_cast<double> (r) / rows);
            const double bottom = hzAt (1.0 - static_cast<double> (r + 1) / rows);
            sp.rowBins[static_cast<size_t> (r)] = { bottom / binHz, top / binHz };
        }
        // The stream calls back with each finished column. sp lives in the heap-held Impl, so the
        // captured reference stays valid for the stream's life.
        d.spectrogramStream = std::make_unique<StreamingSpectrogram> (setup.sampleRate, sp.columns, l.firstSample, l.endSample, setup.totalSamples,
                                                                      [&sp] (int c, const std::vector<float>& bins)
                                                                      { sp.addColumn (c, bins); });
    }

    // Thinning resolution keeps runs to an eighth of a column and pitch points to a quarter, never
    // below one sample. For 10 s at 48 kHz over 1390 columns, that is about 345 samples a column,
    // a run bucket of about 43 samples and a point bucket of about 86.
    const double samplesPerColumn = l.seconds * setup.sampleRate / std::max (1.0, static_cast<double> (l.plotWidth));
    d.viewStart = l.startSeconds * setup.sampleRate;
    d.runBucket = std::max (1.0, samplesPerColumn / 8.0);
    d.pointBucket = std::max (1.0, samplesPerColumn / 4.0);
    d.runBuckets = std::ceil (l.seconds * setup.sampleRate / d.runBucket);
    d.pointBuckets = std::ceil (l.seconds * setup.sampleRate / d.pointBucket);
}

PlotRecorder::~PlotRecorder() = default;

void PlotRecorder::add (const float* const* input, const float* const* output, int numSamples)
{
    auto& d = *impl;
    // Both waves take every block, and each uses only the part inside its window.
    d.inputWave.add (input, d.position, numSamples);
    d.outputWave.add (output, d.position, numSamples);

    // One amplitude scale for input and output: their peak over the stretch shown.
    const auto first = std::max (d.position, std::min (d.layout.firstSample, d.setup.totalSamples));
    const auto end = std::min (d.position + numSamples, std::min (d.layout.endSample, d.setup.totalSamples));
    for (const auto& [channels, count] : { std::pair { input, d.setup.inputChannels }, std::pair { output, d.setup.outputChannels } })
        for (int ch = 0; ch < count; ++ch)
            for (auto i = first; i < end; ++i)
                d.peak = std::max (d.peak, std::abs (channels[ch][i - d.position]));

    if (d.spectrogramStream != nullptr)
    {
        // The mix of all output channels.
        d.mono.resize (static_cast<size_t> (numSamples));
        // Each output channel is weighted by 1 / channels, so the spectrogram sees their average;
        // for a mono output that is the channel itself.
        const float scale = 1.0f / static_cast<float> (std::max (1, d.setup.outputChannels));
        for (int i = 0; i < numSamples; ++i)
        {
            float m = 0.0f;
            for (int ch = 0; ch < d.setup.outputChannels; ++ch)
                m += scale * output[ch][i];
            d.mono[static_cast<size_t> (i)] = m;
        }
        d.spectrogramStream->add (d.mono.data(), numSamples);
    }
    // Advanced last, so every reduction above saw this block at the same start position.
    d.position += numSamples;
}

void PlotRecorder::addState (const BlockState& state)
{
    auto& d = *impl;
    d.anyState = true;
    // After thinning, each record is reduced as soon as it arrives.
    if (d.thinned)
    {
        d.addThinned (state);
        return;
    }
    d.exact.push_back (state);
    // Records are kept exact until there are more than exactStateLimit; then all of them are
    // thinned, once, and stay thinned.
    if (d.exact.size() > d.setup.exactStateLimit)
        d.thin();
}

bool PlotRecorder::isThinned() const noexcept { return impl->thinned; }

juce::Image PlotRecorder::draw() const
{
    // draw is const but updates Impl through the pointer, to release the image it hands out.
    auto& d = *impl;
    const auto& data = d.setup;
    const auto& l = d.layout;
    // The first call hands over the image allocated at construction and drops Impl's hold on it;
    // any later call allocates a new one, which may throw.
    auto image = d.imageUsed ? blankPicture (data.width, data.height) : d.image;
    d.imageUsed = true;
    d.image = {};
    juce::Graphics g (image);
    g.fillAll (page);

    const bool compact = data.compact;
    const float s = l.scale;

    // Header: title, subtitle lines, legend; a compact figure has the title only.
    {
        auto header = l.header.withTrimmedTop ((compact ? 4.0f : 12.0f) * s);
        g.setColour (ink);
        g.setFont (font (l.titleSize, true));
        g.drawText (data.title, header.removeFromTop (l.titleSize * 1.3f), juce::Justification::centredLeft);
        if (! compact)
        {
            g.setFont (font (l.lineSize));
            g.setColour (softInk);
            for (const auto& line : data.subtitleLines)
                g.drawFittedText (line, header.removeFromTop (l.lineSize * 1.35f).toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
            // The legend shows a right-channel swatch only for a stereo output.
            drawLegend (g, l, header.removeFromTop (l.legendHeight + 6.0f * s).withTrimmedTop (4.0f * s), data.outputChannels > 1);
        }
    }

    // One amplitude scale for input and output, so that their levels compare at a glance; a
    // compact figure uses full scale, so that figures compare with each other too.
    float amplitudeScale = 1.0f;
    if (! compact)
    {
        // Picks the smallest candidate at or above the peak, so a peak of 0.37 gives 0.4. A peak
        // above 2 keeps 2, and its waveforms are held at the lane edges.
        amplitudeScale = 2.0f;
        for (const float candidate : { 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.8f, 1.0f, 1.5f, 2.0f })
        {
            if (candidate >= d.peak)
            {
                amplitudeScale = candidate;
                break;
            }
        }
    }

    // About one tick per 80 scaled pixels (70 when compact); 10 s on the default 1390-pixel axis
    // gives a step of 1 s.
    const double timeStep = niceStep (l.seconds, static_cast<double> (l.plotWidth / ((compact ? 70.0f : 80.0f) * s)));

    const bool stereoIn = data.inputChannels > 1, stereoOut = data.outputChannels > 1;
    const std::pair<int, juce::Rectangle<float>> waveLanes[] = { { plotLane::input, l.inputArea }, { plotLane::output, l.outputArea } };
    for (const auto& [lane, area] : waveLanes)
    {
        if (! l.shows (lane))
            continue;
        g.setColour (panel);
        g.fillRect (area);
        drawTimeGrid (g, l, area, timeStep, grid);
        drawAmplitudeAxis (g, l, area, amplitudeScale);
        const bool isInput = lane == plotLane::input;
        const auto& wave = isInput ? d.inputWave : d.outputWave;
        drawWaveform (g, area, wave, 0, amplitudeScale, isInput ? inputPeak : outputPeak, isInput ? inputRms : outputRms);
        // The right channel is drawn over the left in translucent colours.
        if (isInput ? stereoIn : stereoOut)
            drawWaveform (g, area, wave, 1, amplitudeScale, secondPeak, secondRms);
    }

    if (l.shows (plotLane::spectrogram))
    {
        drawSpectrogram (g, image, l, d.spectrogram);
        drawTimeGrid (g, l, l.spectrumArea, timeStep, juce::Colours::white.withAlpha (0.12f));
        // The overlay gets every record while they are exact, and the thinned points otherwise.
        if (d.thinned)
            drawPitchOverlay (g, l, d.points, data.sampleRate);
        else
            drawPitchOverlay (g, l, d.exact, data.sampleRate);
    }

    if (l.shows (plotLane::states))
        drawStateLane (g, l, d.stateRuns(), d.anyState, data.sampleRate);
    // Moment captions are drawn only with the input lane, although their lines cross every lane.
    if (l.shows (plotLane::input))
        drawMoments (g, l, data.moments);

    // Panel titles are drawn after the lane contents, so nothing covers them.
    if (l.shows (plotLane::input))
        drawPanelTitle (g, l, l.inputArea, stereoIn ? "input (stereo)" : "input", inputRms);
    if (l.shows (plotLane::output))
        drawPanelTitle (g, l, l.outputArea, stereoOut ? "output (stereo)" : "output", outputRms);
    if (l.shows (plotLane::spectrogram))
        drawPanelTitle (g, l, l.spectrumArea, "output spectrogram", juce::Colour (0xff303040));

    const std::pair<int, juce::Rectangle<float>> laneAreas[] = { { plotLane::input, l.inputArea }, { plotLane::output, l.outputArea }, { plotLane::spectrogram, l.spectrumArea }, { plotLane::states, l.laneArea } };
    for (const auto& [lane, area] : laneAreas)
    {
        if (! l.shows (lane))
            continue;
        // Frames are drawn one pixel outside each lane.
        g.setColour (frame);
        g.drawRect (area.expanded (1.0f), 1.0f);
    }

    // Axis titles.
    if (! compact)
    {
        // Axis titles sit in the left margin, centred on each lane.
        const float labelX = l.plotX - 82.0f * s;
        if (l.shows (plotLane::input))
            drawRotatedLabel (g, "amplitude", labelX, l.inputArea.getCentreY(), 12.5f * s);
        if (l.shows (plotLane::output))
            drawRotatedLabel (g, "amplitude", labelX, l.outputArea.getCentreY(), 12.5f * s);
        if (l.shows (plotLane::spectrogram))
        {
            drawRotatedLabel (g, "frequency (Hz)", labelX, l.spectrumArea.getCentreY(), 12.5f * s);
            drawRotatedLabel (g, d.spectrogram.quiet() ? "level re. full scale" : "level re. loudest", l.colourBar.getRight() + 70.0f * s,
                              l.colourBar.getCentreY(), 11.5f * s);
        }
        if (l.shows (plotLane::states))
        {
            g.setColour (softInk);
            g.setFont (font (12.0f * s, true));
            g.drawText ("state", juce::Rectangle<float> (l.laneArea.getX() - 90.0f * s, l.laneArea.getY(), 84.0f * s, l.laneArea.getHeight()),
                        juce::Justification::centredRight);
        }
    }

    // Time axis under the lowest lane.
    g.setFont (font ((compact ? 12.0f : 11.5f) * s));
    g.setColour (softInk);
    // The time axis includes its end ticks and runs below the lowest lane shown.
    for (const double t : l.ticks (timeStep, true))
    {
        const float x = l.xOf (t);
        // A compact figure has no axis title, so its numbers carry the unit.
        const auto text = numberText (t, timeStep) + (compact ? " s" : "");
        g.drawVerticalLine (juce::roundToInt (x), l.lanesBottom + 1.0f, l.lanesBottom + 6.0f * s);
        g.drawText (text, juce::Rectangle<float> (x - 40.0f * s, l.lanesBottom + 7.0f * s, 80.0f * s, 16.0f * s), juce::Justification::centred);
    }
    if (! compact)
    {
        g.setFont (font (12.5f * s));
        g.drawText ("time (s)", juce::Rectangle<float> (l.plotX, l.lanesBottom + 26.0f * s, l.plotWidth, 20.0f * s), juce::Justification::centred);
    }
    return image;
}

juce::Image drawRenderPlot (const PlotData& data, int width, int height)
{
    // Debug builds check that both buffers exist and have equal lengths, since input and output
    // are read in step.
    jassert (data.input != nullptr && data.output != nullptr && data.input->getNumSamples() == data.output->getNumSamples());
    PlotSetup setup;
    setup.width = width;
    setup.height = height;
    setup.sampleRate = data.sampleRate;
    setup.totalSamples = data.output->getNumSamples();
    setup.inputChannels = data.input->getNumChannels();
    setup.outputChannels = data.output->getNumChannels();
    setup.title = data.title;
    setup.subtitleLines = data.subtitleLines;
    setup.moments = data.moments;
    setup.fromSeconds = data.fromSeconds;
    setup.toSeconds = data.toSeconds;
    setup.lanes = data.lanes;
    setup.lowHz = data.lowHz;
    setup.highHz = data.highHz;
    setup.compact = data.compact;
    setup.scale = data.scale;

    // Uses the same recorder as a streamed render: it is fed in chunks of 65536 samples, then
    // given every block record in order.
    PlotRecorder recorder (setup);
    constexpr int chunk = 1 << 16;
    std::vector<const float*> in (static_cast<size_t> (setup.inputChannels)), out (static_cast<size_t> (setup.outputChannels));
    for (int position = 0; position < data.output->getNumSamples(); position += chunk)
    {
        const int n = std::min (chunk, data.output->getNumSamples() - position);
        for (int ch = 0; ch < setup.inputChannels; ++ch)
            in[static_cast<size_t> (ch)] = data.input->getReadPointer (ch, position);
        for (int ch = 0; ch < setup.outputChannels; ++ch)
            out[static_cast<size_t> (ch)] = data.output->getReadPointer (ch, position);
        recorder.add (in.data(), out.data(), n);
    }
    // Without block records, the state lane shows as unavailable.
    if (data.blocks != nullptr)
        for (const auto& block : *data.blocks)
            recorder.addState (block);
    return recorder.draw();
}

bool writePng (const juce::Image& image, juce::OutputStream& stream)
{
    juce::PNGImageFormat png;
    // The stream is flushed even after a failed encode, and only the encode's result is returned.
    const bool written = png.writeImageToStream (image, stream);
    stream.flush();
    return written;
}

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    // Failure is reported at three points: the file cannot be opened, the encoder fails, or the
    // stream reports an error after the flush.
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot write " + file.getFullPathName() + " (" + stream.getStatus().getErrorMessage() + ")";
        return false;
    }
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
    {
        error = "writing " + file.getFullPathName() + " failed";
        return false;
    }
    stream.flush();
    // Checked after flushing, so an error writing the last buffered bytes, such as a full disk, is
    // reported too.
    if (stream.getStatus().failed())
    {
        error = "writing " + file.getFullPathName() + " failed (" + stream.getStatus().getErrorMessage() + ")";
        return false;
    }
    return true;
}

} // namespace squalion::render
