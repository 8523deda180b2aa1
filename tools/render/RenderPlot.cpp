#include "RenderPlot.h"

#include "Spectrogram.h"

#include <algorithm>
#include <array>
#include <cmath>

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

    constexpr float spectrumFloorDb = -90.0f; // bottom of the colour scale, below the loudest bin

    /** The "magma" colour scale, sampled at nine points. */
    juce::Colour magma (float v)
    {
        static const std::array<juce::uint32, 9> stops { 0xff000004, 0xff1c1044, 0xff4f127b, 0xff812581, 0xffb5367a,
                                                         0xffe55064, 0xfffb8761, 0xfffec287, 0xfffcfdbf };
        v = std::clamp (v, 0.0f, 1.0f) * static_cast<float> (stops.size() - 1);
        const auto i = std::min (static_cast<size_t> (v), stops.size() - 2);
        return juce::Colour (stops[i]).interpolatedWith (juce::Colour (stops[i + 1]), v - static_cast<float> (i));
    }

    juce::Font font (float height, bool bold = false)
    {
        return juce::Font ("DejaVu Sans", std::max (9.0f, height), bold ? juce::Font::bold : juce::Font::plain);
    }

    /** 1, 2 or 5 times a power of ten, so that about `count` steps fill `span`. */
    double niceStep (double span, double count)
    {
        const double raw = span / std::max (1.0, count);
        const double magnitude = std::pow (10.0, std::floor (std::log10 (raw)));
        for (const double m : { 1.0, 2.0, 5.0, 10.0 })
            if (m * magnitude >= raw)
                return m * magnitude;
        return 10.0 * magnitude;
    }

    juce::String numberText (double value, double step)
    {
        if (step >= 1.0)
            return juce::String (juce::roundToInt (value));
        return juce::String (value, static_cast<int> (std::ceil (-std::log10 (step) - 1.0e-9)));
    }

    /** The mix of all channels, for the spectrogram. */
    std::vector<float> monoOf (const juce::AudioBuffer<float>& buffer)
    {
        std::vector<float> mono (static_cast<size_t> (buffer.getNumSamples()), 0.0f);
        const float scale = 1.0f / static_cast<float> (std::max (1, buffer.getNumChannels()));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                mono[static_cast<size_t> (i)] += scale * buffer.getSample (ch, i);
        return mono;
    }

    /** Everything that maps time, amplitude and frequency to pixels. A lane that is not shown
        has an empty area. */
    struct Layout
    {
        float scale;
        bool compact;
        juce::Rectangle<float> header, inputArea, outputArea, spectrumArea, laneArea, colourBar;
        float plotX, plotWidth; // the time axis, shared by every lane
        float lanesTop, lanesBottom;
        double startSeconds; // the first instant shown
        double seconds; // the span shown
        double lowHz, topHz;

        float xOf (double t) const
        {
            return plotX + static_cast<float> ((t - startSeconds) / seconds) * plotWidth;
        }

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
            const double slack = 1.0e-9 * std::max (1.0, end);
            for (auto k = static_cast<std::int64_t> (std::ceil ((startSeconds - slack) / step));; ++k)
            {
                const double t = static_cast<double> (k) * step;
                if (t > end + slack)
                    break;
                if (withEnds || (t > startSeconds + slack && t < end - slack))
                    result.push_back (t);
            }
            return result;
        }
    };

    void drawRotatedLabel (juce::Graphics& g, const juce::String& text, float centreX, float centreY, float size)
    {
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
        const auto width = static_cast<float> (f.getStringWidth (text)) + 10.0f * l.scale;
        const auto height = f.getHeight() + 4.0f * l.scale;
        // A compact waveform lane has its title at the bottom, clear of the phrase's captions.
        const bool atBottom = l.compact && area != l.spectrumArea;
        const auto box = juce::Rectangle<float> (area.getRight() - width - 1.0f, atBottom ? area.getBottom() - height - 1.0f : area.getY() + 1.0f, width, height);
        g.setColour (colour.withAlpha (0.85f));
        g.fillRect (box);
        g.setColour (colour.contrasting (0.9f));
        g.drawText (text, box, juce::Justification::centred);
    }

    void drawTimeGrid (juce::Graphics& g, const Layout& l, juce::Rectangle<float> area, double step, juce::Colour colour)
    {
        g.setColour (colour);
        for (const double t : l.ticks (step, false))
            g.drawVerticalLine (juce::roundToInt (l.xOf (t)), area.getY(), area.getBottom());
    }

    /** The samples [first, end) of the stretch shown. */
    struct SampleRange
    {
        int first, end;
    };

    /** Peaks (light) and RMS (dark) per pixel column, on a symmetric amplitude scale. */
    void drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, const juce::AudioBuffer<float>& buffer, SampleRange range,
                       int channel, float amplitudeScale, juce::Colour peakColour, juce::Colour rmsColour)
    {
        const int columns = static_cast<int> (area.getWidth());
        const int offset = std::min (range.first, buffer.getNumSamples());
        const int total = std::max (0, std::min (range.end, buffer.getNumSamples()) - offset);
        const float middle = area.getCentreY();
        const float halfHeight = area.getHeight() * 0.5f;
        const auto y = [&] (float value)
        { return middle - std::clamp (value / amplitudeScale, -1.0f, 1.0f) * halfHeight; };

        const float* samples = buffer.getReadPointer (channel) + offset;
        for (int c = 0; c < columns && total > 0; ++c)
        {
            const auto from = static_cast<int> (static_cast<std::int64_t> (c) * total / columns);
            const auto to = std::max (from + 1, static_cast<int> (static_cast<std::int64_t> (c + 1) * total / columns));
            float low = 0.0f, high = 0.0f;
            double squares = 0.0;
            for (int i = from; i < std::min (to, total); ++i)
            {
                low = std::min (low, samples[i]);
                high = std::max (high, samples[i]);
                squares += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
            }
            const auto rms = static_cast<float> (std::sqrt (squares / static_cast<double> (to - from)));
            const float x = area.getX() + static_cast<float> (c);
            g.setColour (peakColour);
            g.fillRect (x, y (high), 1.0f, std::max (1.0f, y (low) - y (high)));
            g.setColour (rmsColour);
            g.fillRect (x, y (rms), 1.0f, std::max (1.0f, y (-rms) - y (rms)));
        }
    }

    void drawAmplitudeAxis (juce::Graphics& g, const Layout& l, juce::Rectangle<float> area, float amplitudeScale)
    {
        g.setFont (font ((l.compact ? 12.0f : 11.5f) * l.scale));
        const int decimals = l.compact ? 1 : (amplitudeScale < 0.2f ? 3 : 2);
        for (const float fraction : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        {
            const float yy = area.getCentreY() - fraction * area.getHeight() * 0.5f;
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
        if (high / low >= 3.0)
        {
            const auto steps = high / low >= 10.0 ? std::vector<double> { 1.0, 2.0, 5.0 } : std::vector<double> { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0 };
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

    void drawSpectrogram (juce::Graphics& g, juce::Image& image, const Layout& l, const std::vector<float>& mono, SampleRange range, double sampleRate)
    {
        const auto area = l.spectrumArea.toNearestInt();
        const int columns = area.getWidth(), rows = area.getHeight();
        if (columns <= 0 || rows <= 0)
            return;

        const auto spectrogram = Spectrogram::of (mono, sampleRate, columns, static_cast<std::size_t> (range.first), static_cast<std::size_t> (range.end));
        const auto& spectra = spectrogram.columns;
        const double binHz = sampleRate / static_cast<double> (spectrogram.fftSize);

        float loudest = -200.0f;
        for (const auto& column : spectra)
            for (const auto v : column)
                loudest = std::max (loudest, v);

        // Each pixel row covers a band of frequencies; it shows the strongest bin in its band,
        // or the interpolated value between two bins where the band is narrower than a bin.
        std::vector<std::pair<double, double>> rowBins (static_cast<size_t> (rows));
        for (int r = 0; r < rows; ++r)
        {
            const auto hzAt = [&] (double position)
            { return l.lowHz * std::pow (l.topHz / l.lowHz, position); };
            const double top = hzAt (1.0 - static_cast<double> (r) / rows);
            const double bottom = hzAt (1.0 - static_cast<double> (r + 1) / rows);
            rowBins[static_cast<size_t> (r)] = { bottom / binHz, top / binHz };
        }

        {
            juce::Image::BitmapData pixels (image, area.getX(), area.getY(), columns, rows, juce::Image::BitmapData::writeOnly);
            for (int c = 0; c < columns; ++c)
            {
                const auto& column = spectra[static_cast<size_t> (c)];
                const auto last = column.size() - 1;
                for (int r = 0; r < rows; ++r)
                {
                    const auto [lowBin, highBin] = rowBins[static_cast<size_t> (r)];
                    float db;
                    if (highBin - lowBin < 1.0)
                    {
                        const double centre = 0.5 * (lowBin + highBin);
                        const auto k = std::min (static_cast<size_t> (centre), last - 1);
                        const auto fraction = static_cast<float> (centre - static_cast<double> (k));
                        db = column[k] + fraction * (column[k + 1] - column[k]);
                    }
                    else
                    {
                        db = -200.0f;
                        for (auto k = static_cast<size_t> (lowBin); k <= std::min (static_cast<size_t> (highBin), last); ++k)
                            db = std::max (db, column[k]);
                    }
                    pixels.setPixelColour (c, r, magma ((db - loudest - spectrumFloorDb) / -spectrumFloorDb));
                }
            }
        }

        // Frequency grid and labels.
        g.setFont (font ((l.compact ? 12.0f : 11.5f) * l.scale));
        for (const double hz : frequencyTicks (l.lowHz, l.topHz))
        {
            const float yy = l.yOfHz (hz);
            g.setColour (juce::Colours::white.withAlpha (0.16f));
            g.drawHorizontalLine (juce::roundToInt (yy), l.spectrumArea.getX(), l.spectrumArea.getRight());
            g.setColour (softInk);
            const bool kilo = hz >= 1000.0 && std::fmod (hz, 1000.0) == 0.0;
            const auto text = kilo ? juce::String (juce::roundToInt (hz / 1000.0)) + "k" : juce::String (juce::roundToInt (hz));
            g.drawText (text, juce::Rectangle<float> (l.spectrumArea.getX() - 60.0f * l.scale, yy - 8.0f * l.scale, 54.0f * l.scale, 16.0f * l.scale),
                        juce::Justification::centredRight);
        }

        // Colour bar: what the colours mean, relative to the loudest bin.
        const auto bar = l.colourBar;
        if (bar.isEmpty())
            return;
        for (int y = 0; y < static_cast<int> (bar.getHeight()); ++y)
        {
            g.setColour (magma (1.0f - static_cast<float> (y) / bar.getHeight()));
            g.fillRect (bar.getX(), bar.getY() + static_cast<float> (y), bar.getWidth(), 1.0f);
        }
        g.setColour (frame);
        g.drawRect (bar, 1.0f);
        g.setColour (softInk);
        g.setFont (font (11.0f * l.scale));
        for (int db = 0; db >= static_cast<int> (spectrumFloorDb); db -= 30)
        {
            const float yy = bar.getY() + bar.getHeight() * static_cast<float> (db) / spectrumFloorDb;
            g.drawText (juce::String (db) + " dB", juce::Rectangle<float> (bar.getRight() + 4.0f * l.scale, yy - 8.0f * l.scale, 60.0f * l.scale, 16.0f * l.scale),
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
            lastHz = hz;
        }
    };

    constexpr float confidentPitch = 0.5f; // below this the published pitch is drawn faint

    /** The published pitch where it is valid (faint where its confidence is low) and the locked
        target, over the spectrogram. */
    void drawPitchOverlay (juce::Graphics& g, const Layout& l, const std::vector<BlockState>& blocks, double sampleRate)
    {
        LineBuilder confident, doubtful, target;
        const auto inRange = [&l] (float hz)
        { return static_cast<double> (hz) >= l.lowHz && static_cast<double> (hz) <= l.topHz; };

        for (const auto& b : blocks)
        {
            const float x = l.xOf (static_cast<double> (b.endSample) / sampleRate);
            const bool pitchShown = b.pitchValid && inRange (b.pitchHz);
            const float pitchY = pitchShown ? l.yOfHz (static_cast<double> (b.pitchHz)) : 0.0f;
            const bool sure = b.pitchConfidence >= confidentPitch;
            // Each block's line reaches back to the previous point, so the two kinds join up.
            confident.add (pitchShown && sure, x, pitchY, b.pitchHz);
            doubtful.add (pitchShown && ! sure, x, pitchY, b.pitchHz);

            const bool targetShown = b.locked && inRange (b.targetHz);
            target.add (targetShown, x, targetShown ? l.yOfHz (static_cast<double> (b.targetHz)) : 0.0f, b.targetHz);
        }

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (l.spectrumArea.toNearestInt());

        // The framework's dashing runs across sub-paths, so each line is dashed on its own.
        const float dash[] = { 7.0f * l.scale, 5.0f * l.scale };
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

    void drawStateLane (juce::Graphics& g, const Layout& l, const std::vector<BlockState>* blocks, double sampleRate)
    {
        const auto area = l.laneArea;
        if (blocks == nullptr || blocks->empty())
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
        size_t runStart = 0;
        for (size_t i = 1; i <= blocks->size(); ++i)
        {
            const auto& first = (*blocks)[runStart];
            if (i < blocks->size() && (*blocks)[i].state == first.state)
                continue;
            // A run of blocks in one state: one rectangle, named when there is room.
            const auto startSample = first.endSample - first.numSamples;
            const auto endSample = (*blocks)[i - 1].endSample;
            const float x0 = l.xOf (static_cast<double> (startSample) / sampleRate);
            const float x1 = l.xOf (static_cast<double> (endSample) / sampleRate);
            const auto colour = stateColour (first.state);
            const auto box = juce::Rectangle<float> (x0, area.getY(), std::max (1.0f, x1 - x0), area.getHeight()).getIntersection (area);
            runStart = i;
            if (box.isEmpty())
                continue;
            g.setColour (colour);
            g.fillRect (box);
            const juce::String name = engineStateName (first.state);
            if (static_cast<float> (g.getCurrentFont().getStringWidth (name)) + 8.0f < box.getWidth())
            {
                g.setColour (colour.contrasting (0.85f));
                g.drawText (name, box, juce::Justification::centred);
            }
        }
    }

    void drawMoments (juce::Graphics& g, const Layout& l, const std::vector<PhraseMoment>& moments)
    {
        const auto area = juce::Rectangle<float> (l.plotX, l.lanesTop, l.plotWidth, l.lanesBottom - l.lanesTop);
        const auto f = font (11.5f * l.scale);
        g.setFont (f);
        const float rowHeight = f.getHeight() + 2.0f * l.scale;
        float lastRight[2] = { -1.0e9f, -1.0e9f };
        for (const auto& m : moments)
        {
            if (m.seconds < l.startSeconds || m.seconds >= l.startSeconds + l.seconds)
                continue;
            const float x = l.xOf (m.seconds);
            g.setColour (ink.withAlpha (0.35f));
            const float dash[] = { 3.0f, 3.0f };
            g.drawDashedLine (juce::Line<float> (x, area.getY(), x, area.getBottom()), dash, 2, 1.0f);

            // Captions take the upper row unless it would overlap the previous one.
            const auto width = static_cast<float> (f.getStringWidth (m.label)) + 6.0f * l.scale;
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

        const auto label = [&] (const juce::String& text)
        {
            g.setColour (ink);
            const auto w = static_cast<float> (f.getStringWidth (text));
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
        x -= 1.5f * gap;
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

juce::Image drawRenderPlot (const PlotData& data, int width, int height)
{
    jassert (data.input != nullptr && data.output != nullptr);
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (page);

    const bool compact = data.compact;
    const int lanes = (data.lanes & plotLane::all) != 0 ? (data.lanes & plotLane::all) : plotLane::all;
    const auto shows = [lanes] (int lane)
    { return (lanes & lane) != 0; };

    Layout l;
    l.compact = compact;
    // A compact figure is meant to be shown at about 400 pixels per 420 of its width.
    const float automaticScale = compact ? static_cast<float> (width) / 420.0f
                                         : std::min (static_cast<float> (width) / 1600.0f, static_cast<float> (height) / 1000.0f);
    l.scale = data.scale > 0.0f ? data.scale : std::clamp (automaticScale, 0.5f, 3.0f);

    const int totalSamples = data.output->getNumSamples();
    const double totalSeconds = std::max (1.0e-3, static_cast<double> (totalSamples) / data.sampleRate);
    l.startSeconds = std::clamp (data.fromSeconds, 0.0, totalSeconds);
    const double endSeconds = data.toSeconds > l.startSeconds ? std::min (data.toSeconds, totalSeconds) : totalSeconds;
    l.seconds = std::max (1.0e-3, endSeconds - l.startSeconds);
    l.topHz = std::min (data.highHz, 0.5 * data.sampleRate);
    l.lowHz = data.lowHz < l.topHz ? data.lowHz : 0.5 * l.topHz; // a range above the Nyquist frequency shows its top octave
    const SampleRange range { static_cast<int> (std::lround (l.startSeconds * data.sampleRate)),
                              std::min (totalSamples, static_cast<int> (std::lround (endSeconds * data.sampleRate))) };

    const float s = l.scale;
    const float titleSize = (compact ? 15.0f : 22.0f) * s, lineSize = 13.5f * s, legendHeight = 22.0f * s;
    const float headerHeight = compact ? (data.title.isEmpty() ? 8.0f * s : titleSize * 1.7f)
                                       : 14.0f * s + titleSize * 1.3f + static_cast<float> (data.subtitleLines.size()) * lineSize * 1.35f
                                             + legendHeight + 12.0f * s;
    auto body = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height));
    l.header = body.removeFromTop (headerHeight).reduced ((compact ? 6.0f : 18.0f) * s, 0.0f);
    body.removeFromLeft ((compact ? 46.0f : 100.0f) * s);
    body.removeFromRight ((compact ? 18.0f : 110.0f) * s);
    body.removeFromBottom ((compact ? 24.0f : 56.0f) * s);
    l.plotX = body.getX();
    l.plotWidth = body.getWidth();

    // Lane heights in proportion; the spectrogram gets the most.
    struct LaneShare
    {
        int lane;
        float weight;
        juce::Rectangle<float>* area;
    };
    const LaneShare shares[] = { { plotLane::input, 0.19f, &l.inputArea }, { plotLane::output, 0.19f, &l.outputArea }, { plotLane::spectrogram, 0.54f, &l.spectrumArea }, { plotLane::states, 0.08f, &l.laneArea } };
    int laneCount = 0;
    float weights = 0.0f;
    for (const auto& share : shares)
        if (shows (share.lane))
        {
            ++laneCount;
            weights += share.weight;
        }
    const float gap = (compact ? 8.0f : 14.0f) * s;
    const float available = body.getHeight() - static_cast<float> (laneCount - 1) * gap;
    l.lanesTop = body.getY();
    for (const auto& share : shares)
    {
        if (! shows (share.lane))
            continue;
        if (body.getY() > l.lanesTop)
            body.removeFromTop (gap);
        *share.area = body.removeFromTop (available * share.weight / weights);
    }
    l.lanesBottom = body.getY();
    if (! compact && shows (plotLane::spectrogram))
        l.colourBar = juce::Rectangle<float> (l.spectrumArea.getRight() + 14.0f * s, l.spectrumArea.getY(), 14.0f * s, l.spectrumArea.getHeight());

    // Header: title, subtitle lines, legend; a compact figure has the title only.
    {
        auto header = l.header.withTrimmedTop ((compact ? 4.0f : 12.0f) * s);
        g.setColour (ink);
        g.setFont (font (titleSize, true));
        g.drawText (data.title, header.removeFromTop (titleSize * 1.3f), juce::Justification::centredLeft);
        if (! compact)
        {
            g.setFont (font (lineSize));
            g.setColour (softInk);
            for (const auto& line : data.subtitleLines)
                g.drawFittedText (line, header.removeFromTop (lineSize * 1.35f).toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
            drawLegend (g, l, header.removeFromTop (legendHeight + 6.0f * s).withTrimmedTop (4.0f * s), data.output->getNumChannels() > 1);
        }
    }

    // One amplitude scale for input and output, so that their levels compare at a glance; a
    // compact figure uses full scale, so that figures compare with each other too.
    float amplitudeScale = 1.0f;
    if (! compact)
    {
        float peak = 1.0e-4f;
        for (const auto* buffer : { data.input, data.output })
        {
            const int first = std::min (range.first, buffer->getNumSamples());
            const int count = std::max (0, std::min (range.end, buffer->getNumSamples()) - first);
            for (int ch = 0; ch < buffer->getNumChannels() && count > 0; ++ch)
                peak = std::max (peak, buffer->getMagnitude (ch, first, count));
        }
        amplitudeScale = 2.0f;
        for (const float candidate : { 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.8f, 1.0f, 1.5f, 2.0f })
        {
            if (candidate >= peak)
            {
                amplitudeScale = candidate;
                break;
            }
        }
    }

    const double timeStep = niceStep (l.seconds, static_cast<double> (l.plotWidth / ((compact ? 70.0f : 80.0f) * s)));

    const bool stereoIn = data.input->getNumChannels() > 1, stereoOut = data.output->getNumChannels() > 1;
    const std::pair<int, juce::Rectangle<float>> waveLanes[] = { { plotLane::input, l.inputArea }, { plotLane::output, l.outputArea } };
    for (const auto& [lane, area] : waveLanes)
    {
        if (! shows (lane))
            continue;
        g.setColour (panel);
        g.fillRect (area);
        drawTimeGrid (g, l, area, timeStep, grid);
        drawAmplitudeAxis (g, l, area, amplitudeScale);
        const bool isInput = lane == plotLane::input;
        const auto& buffer = isInput ? *data.input : *data.output;
        drawWaveform (g, area, buffer, range, 0, amplitudeScale, isInput ? inputPeak : outputPeak, isInput ? inputRms : outputRms);
        if (isInput ? stereoIn : stereoOut)
            drawWaveform (g, area, buffer, range, 1, amplitudeScale, secondPeak, secondRms);
    }

    if (shows (plotLane::spectrogram))
    {
        drawSpectrogram (g, image, l, monoOf (*data.output), range, data.sampleRate);
        drawTimeGrid (g, l, l.spectrumArea, timeStep, juce::Colours::white.withAlpha (0.12f));
        if (data.blocks != nullptr)
            drawPitchOverlay (g, l, *data.blocks, data.sampleRate);
    }

    if (shows (plotLane::states))
        drawStateLane (g, l, data.blocks, data.sampleRate);
    if (shows (plotLane::input))
        drawMoments (g, l, data.moments);

    if (shows (plotLane::input))
        drawPanelTitle (g, l, l.inputArea, stereoIn ? "input (stereo)" : "input", inputRms);
    if (shows (plotLane::output))
        drawPanelTitle (g, l, l.outputArea, stereoOut ? "output (stereo)" : "output", outputRms);
    if (shows (plotLane::spectrogram))
        drawPanelTitle (g, l, l.spectrumArea, "output spectrogram", juce::Colour (0xff303040));

    for (const auto& share : shares)
    {
        if (! shows (share.lane))
            continue;
        g.setColour (frame);
        g.drawRect (share.area->expanded (1.0f), 1.0f);
    }

    // Axis titles.
    if (! compact)
    {
        const float labelX = l.plotX - 82.0f * s;
        if (shows (plotLane::input))
            drawRotatedLabel (g, "amplitude", labelX, l.inputArea.getCentreY(), 12.5f * s);
        if (shows (plotLane::output))
            drawRotatedLabel (g, "amplitude", labelX, l.outputArea.getCentreY(), 12.5f * s);
        if (shows (plotLane::spectrogram))
        {
            drawRotatedLabel (g, "frequency (Hz)", labelX, l.spectrumArea.getCentreY(), 12.5f * s);
            drawRotatedLabel (g, "level re. loudest", l.colourBar.getRight() + 70.0f * s, l.colourBar.getCentreY(), 11.5f * s);
        }
        if (shows (plotLane::states))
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
    for (const double t : l.ticks (timeStep, true))
    {
        const float x = l.xOf (t);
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

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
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
    if (stream.getStatus().failed())
    {
        error = "writing " + file.getFullPathName() + " failed (" + stream.getStatus().getErrorMessage() + ")";
        return false;
    }
    return true;
}

} // namespace squalion::render
