/*
 * Draws two fixed-size PNG charts of one room measurement and writes them to disk. writePlots
 * paints each chart into an image. frame lays down the white background, grid and value and time
 * labels inside the shared area from plotArea. The decay chart then strokes one curve per octave
 * band, and the response chart draws per-column min/max bars of each channel. save writes each
 * image, and the response file is only tried after the decay file was written.
 */
#include "DecayPlot.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace qv::measure
{
namespace
{
// The canvas is 1200 by 640 pixels, and the margins leave a plot area of 1110 by 550 pixels at
// (70, 40), which every x and y mapping below shares.
constexpr int kWidth = 1200, kHeight = 640, kLeft = 70, kRight = 20, kTop = 40, kBottom = 50;
constexpr float kFloorDb = -80.0f;

// Picked by band index modulo the seven entries, so an eighth band would repeat the first colour.
const juce::Colour kBandColours[] { juce::Colour (0xff1f77b4), juce::Colour (0xffff7f0e), juce::Colour (0xff2ca02c),
                                    juce::Colour (0xffd62728), juce::Colour (0xff9467bd), juce::Colour (0xff8c564b),
                                    juce::Colour (0xffe377c2) };

bool save (const juce::Image& image, const std::string& path, std::string& error)
{
    juce::File file (path);
    // Deleted first because a JUCE FileOutputStream on an existing file writes from its end, which
    // would append this PNG to the old bytes.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

juce::Rectangle<float> plotArea()
{
    return { (float) kLeft, (float) kTop, (float) (kWidth - kLeft - kRight), (float) (kHeight - kTop - kBottom) };
}

void frame (juce::Graphics& g, const juce::String& title, double seconds, float topValue, float bottomValue,
            float step, const juce::String& unit)
{
    const auto area = plotArea();
    g.fillAll (juce::Colours::white);
    g.setFont (14.0f);
    g.setColour (juce::Colours::black);
    g.drawText (title, 0, 8, kWidth, 24, juce::Justification::centred);
    g.setColour (juce::Colours::lightgrey);
    // The 1e-6 slack keeps the last line despite float rounding: 0 to -80 dB every 10 gives 9
    // lines, and 1 to -1 every 0.25 also gives 9.
    for (float v = topValue; v >= bottomValue - 1e-6f; v -= step)
    {
        const float y = juce::jmap (v, topValue, bottomValue, area.getY(), area.getBottom());
        g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
        g.setColour (juce::Colours::black);
        // Steps below 1 get two decimals, so the response chart reads 0.25 rather than 0. The
        // colour switches to black for text and back to grey for the next line.
        g.drawText (juce::String (v, step < 1.0f ? 2 : 0) + " " + unit, 0, (int) y - 8, kLeft - 6, 16,
                    juce::Justification::centredRight);
        g.setColour (juce::Colours::lightgrey);
    }
    // Time grid spacing follows the length: above 4 s every second, above 1 s every 0.25 s, else
    // every 0.1 s. A 2.9 s response gets lines from 0 to 2.75 s.
    const double tick = seconds > 4.0 ? 1.0 : seconds > 1.0 ? 0.25 : 0.1;
    for (double t = 0.0; t <= seconds + 1e-9; t += tick)
    {
        const float x = juce::jmap ((float) (t / seconds), area.getX(), area.getRight());
        g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
        g.setColour (juce::Colours::black);
        g.drawText (juce::String (t, 2) + " s", (int) x - 30, (int) area.getBottom() + 6, 60, 16,
                    juce::Justification::centred);
        g.setColour (juce::Colours::lightgrey);
    }
    g.setColour (juce::Colours::black);
    g.drawRect (area);
}

// The curve reduced to one point per pixel column (its value at that column's first sample).
juce::Path curve (const std::vector<double>& values, double samplesPerPixel, float top, float bottom)
{
    // The sample index per column is px times samplesPerPixel, truncated. The path ends at the
    // last column whose index lies inside the values, so a short curve stops early rather than
    // padding.
    const auto area = plotArea();
    juce::Path p;
    bool started = false;
    for (int px = 0; px < (int) area.getWidth(); ++px)
    {
        const auto i = (std::size_t) (px * samplesPerPixel);
        if (i >= values.size())
            break;
        // A non-finite value, such as minus infinity in decibels, is drawn on the bottom line;
        // others are clamped into the chart's range.
        const double v = std::isfinite (values[i]) ? std::clamp (values[i], (double) bottom, (double) top) : bottom;
        const float y = juce::jmap ((float) v, top, bottom, area.getY(), area.getBottom());
        const float x = area.getX() + (float) px;
        if (! started)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
        started = true;
    }
    return p;
}
} // namespace

bool writePlots (const RoomMeasurement& m, const std::string& prefix, std::string& error)
{
    // Length comes from the first channel only. The axis spans at least 0.1 s, so an empty
    // response still gives frame a nonzero time span.
    const double fs = m.roomCase.sampleRate;
    const std::size_t length = m.impulseResponse.empty() ? 0 : m.impulseResponse[0].size();
    const double seconds = std::max (0.1, (double) length / fs);
    // For example, 139200 samples over 1110 columns gives about 125.4 samples per column.
    const double samplesPerPixel = (double) length / (double) plotArea().getWidth();
    const juce::String name = juce::String (m.roomCase.name) + " at " + juce::String (fs / 1000.0, 1) + " kHz";

    juce::Image decay (juce::Image::RGB, kWidth, kHeight, true);
    {
        juce::Graphics g (decay);
        frame (g, "Energy decay curves (left), " + name, seconds, 0.0f, kFloorDb, 10.0f, "dB");
        for (std::size_t b = 0; b < m.bands.size(); ++b)
        {
            g.setColour (kBandColours[b % std::size (kBandColours)]);
            g.strokePath (curve (m.bands[b].edcDb, samplesPerPixel, 0.0f, kFloorDb), juce::PathStrokeType (1.5f));
            g.drawText (juce::String (m.bands[b].centreHz, 0) + " Hz  T30 " + juce::String (m.bands[b].t30S, 2)
                            + " s / " + juce::String (m.bands[b].designDecayS, 2) + " s",
                        kWidth - 320, kTop + 8 + 18 * (int) b, 300, 16, juce::Justification::centredLeft);
        }
    }
    if (! save (decay, prefix + "-decay.png", error))
        return false;

    juce::Image ir (juce::Image::RGB, kWidth, kHeight, true);
    {
        juce::Graphics g (ir);
        frame (g, "Impulse response, " + name + " (left blue, right red)", seconds, 1.0f, -1.0f, 0.25f, "");
        // Starting at 1e-12 keeps the division finite for an all-zero response. One peak over both
        // channels keeps their relative levels.
        double peak = 1e-12;
        for (const auto& ch : m.impulseResponse)
            for (float s : ch)
                peak = std::max (peak, (double) std::abs (s));
        const auto area = plotArea();
        const juce::Colour colours[] { juce::Colour (0xc01f77b4), juce::Colour (0xc0d62728) };
        for (std::size_t ch = 0; ch < m.impulseResponse.size() && ch < 2; ++ch)
        {
            // Min and max of each pixel column, scaled to the response's peak.
            g.setColour (colours[ch]);
            const auto& x = m.impulseResponse[ch];
            for (int px = 0; px < (int) area.getWidth(); ++px)
            {
                const auto a = (std::size_t) (px * samplesPerPixel);
                // Each column's range reaches one sample into the next so adjacent bars join. The
                // loop stops at the first column that starts past the data.
                const auto b = std::min (x.size(), (std::size_t) ((px + 1) * samplesPerPixel) + 1);
                if (a >= b)
                    break;
                // Starting both at zero makes every bar reach the zero line, even when a column is
                // all one sign.
                float lo = 0.0f, hi = 0.0f;
                for (std::size_t i = a; i < b; ++i)
                {
                    lo = std::min (lo, (float) (x[i] / peak));
                    hi = std::max (hi, (float) (x[i] / peak));
                }
                const float yTop = juce::jmap (hi, 1.0f, -1.0f, area.getY(), area.getBottom());
                const float yBottom = juce::jmap (lo, 1.0f, -1.0f, area.getY(), area.getBottom());
                // At least one pixel tall, so flat columns still show.
                g.drawVerticalLine ((int) area.getX() + px, yTop, std::max (yBottom, yTop + 1.0f));
            }
        }
        g.setColour (juce::Colours::black);
        g.drawText ("peak " + juce::String (m.peakDb, 1) + " dBFS", kWidth - 220, kTop + 8, 200, 16,
                    juce::Justification::centredLeft);
    }
    return save (ir, prefix + "-ir.png", error);
}
} // namespace qv::measure
