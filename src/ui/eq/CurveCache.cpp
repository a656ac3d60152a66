/*
 * Caches each EQ band's magnitude response in dB on a log-spaced frequency grid, plus their sum,
 * for drawing the curve. update compares the new band states, EQ switch and sample rate with the
 * stored ones and returns false when nothing changed. Otherwise it recomputes only the bands that
 * differ, or the grid and every band when the rate changed or on the first call.
 */
#include "ui/eq/CurveCache.h"

#include <algorithm>
#include <cmath>

namespace qv::room::ui
{
bool CurveCache::isUnrealisable (int band) const noexcept
{
    const auto& b = bands[(size_t) band];
    // True for a band that is on and not bypassed but whose last computeBand found its design
    // unrealisable and left its row flat.
    return b.on && ! b.bypass && ! heard[(size_t) band];
}

void CurveCache::computeBand (int band) noexcept
{
    auto& row = bandDb[(size_t) band];
    const auto& b = bands[(size_t) band];
    heard[(size_t) band] = false;
    if (! b.on || b.bypass)
    {
        row.fill (0.0f);
        return;
    }

    SectionList sections;
    designBand (settingsOf (b), sampleRate, 1.0, sections);
    if (! isRealisable (sections))
    {
        row.fill (0.0f);
        return;
    }

    heard[(size_t) band] = true;
    for (size_t j = 0; j < (size_t) kPoints; ++j)
    {
        const double magnitude = std::abs (responseAt (sections, points[j]));
        // The 1e-12 floor keeps log10 finite for a zero magnitude and caps the depth at -240 dB.
        row[j] = (float) (20.0 * std::log10 (std::max (1.0e-12, magnitude)));
    }
}

bool CurveCache::update (const std::array<BandState, kNumEqBands>& newBands, bool newEqOn, double newSampleRate) noexcept
{
    const bool rateChanged = ! valid || newSampleRate != sampleRate;
    if (! rateChanged && newEqOn == eqOn && newBands == bands)
        return false;

    sampleRate = newSampleRate;
    eqOn = newEqOn;
    if (rateChanged)
    {
        const double lnLow = std::log (10.0);
        const double lnHigh = std::log (plotMaxFrequency (sampleRate));
        for (size_t j = 0; j < (size_t) kPoints; ++j)
        {
            // Point 0 is 10 Hz and the last point is plotMaxFrequency, with equal ratios between
            // neighbouring points.
            frequencies[j] = std::exp (lnLow + (lnHigh - lnLow) * (double) j / (kPoints - 1));
            points[j] = unitCirclePoint (frequencies[j], sampleRate);
        }
    }

    for (int b = 0; b < kNumEqBands; ++b)
        if (rateChanged || ! (newBands[(size_t) b] == bands[(size_t) b]))
        {
            bands[(size_t) b] = newBands[(size_t) b];
            computeBand (b);
        }
    valid = true;

    combinedDb.fill (0.0f);
    // With the EQ off, the combined curve stays flat at 0 dB while the band rows keep their
    // values.
    if (eqOn)
        for (const auto& row : bandDb)
            for (size_t j = 0; j < (size_t) kPoints; ++j)
                combinedDb[j] += row[j];
    return true;
}
} // namespace qv::room::ui
