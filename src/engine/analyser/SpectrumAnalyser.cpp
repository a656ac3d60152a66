/*
 * Turns the wet signal into a smoothed, peak-held spectrum for display. push copies each tap's
 * stereo blocks into that tap's SampleFifo. pull, under pullMutex, drains every FIFO into
 * per-channel rings holding the newest 32,768 samples, and once per 4,096-sample hop runs a
 * windowed FFT on the last 16,384 of them. Each FFT result is folded into per-bin smoothed and
 * peak powers. buildFrame then resamples those bins onto the 512 logarithmic display points and
 * publishes the result under frameMutex, where copyFrame reads it; prepare must store a valid rate
 * before pull does anything.
 */
#include "engine/analyser/SpectrumAnalyser.h"

#include "engine/ResidentMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace qv::room
{
namespace
{
// The same floor analyse reaches by limiting amplitude to 1e-9 before squaring, so no stored power
// lies below it.
constexpr double kPowerFloor = 1e-18; // -180 dB
constexpr double kMinDisplayHz = 10.0;
constexpr double kMaxDisplayHz = 30000.0;

// The input is power, hence 10·log10; the floor keeps log10 away from zero and negative input.
double toDb (double power) noexcept { return 10.0 * std::log10 (std::max (kPowerFloor, power)); }
} // namespace

// Every buffer is sized here, so push and pull later only write into storage that already exists.
SpectrumAnalyser::SpectrumAnalyser()
{
    for (auto& tap : taps)
    {
        tap = std::make_unique<Tap>();
        for (auto& b : tap->buffers)
            assignResident (b, static_cast<std::size_t> (kFifoCapacity));
        for (auto& r : tap->rings)
            assignResident (r.samples, static_cast<std::size_t> (kRingLength));
        for (auto& s : tap->spectra)
        {
            s.smoothed.assign (kMaxBins, 0.0f);
            s.peak.assign (kMaxBins, 0.0f);
        }
    }
    // The plan is made once for kFftSize, and analyse runs every transform through it.
    fftPlan = rvb::room::design::cp::makeFftPlan (kFftSize);
    window.assign (kFftSize, 0.0f);
    fftBuffer.assign (kFftSize, {});
    for (auto& d : drainBuffers)
        d.assign (kRingLength, 0.0f);
    averageSmoothed.assign (kMaxBins, 0.0f);
    averagePeak.assign (kMaxBins, 0.0f);
    // building is filled by buildFrame outside frameMutex; frame is the published copy that
    // copyFrame hands out.
    building = std::make_unique<analysis::DisplayFrame>();
    frame = std::make_unique<analysis::DisplayFrame>();
    frame->settings = settings;
}

void SpectrumAnalyser::prepare (double sampleRateHz, int /*blockSize*/)
{
    // Holding pullMutex through the whole reset keeps a pull from seeing half-cleared rings or
    // spectra.
    const std::lock_guard<std::mutex> pullLock (pullMutex);
    // A non-finite or non-positive rate is stored as 0, which makes pull return at once until a
    // later prepare stores a valid rate.
    sampleRate = std::isfinite (sampleRateHz) && sampleRateHz > 0.0 ? sampleRateHz : 0.0;

    // Symmetric Hann window, single precision.
    for (int i = 0; i < kFftSize; ++i)
        window[size_t (i)] = static_cast<float> (
            (1.0 - std::cos (2.0 * std::numbers::pi * i / double (kFftSize - 1))) / 2.0);

    for (auto& tap : taps)
    {
        // reset writes both positions, so it relies on no block being pushed at the same time.
        tap->fifo.reset();
        for (auto& b : tap->buffers)
            std::fill (b.begin(), b.end(), 0.0f);
        for (auto& r : tap->rings)
        {
            std::fill (r.samples.begin(), r.samples.end(), 0.0f);
            r.position = 0;
            r.fill = 0;
        }
        for (auto& s : tap->spectra)
        {
            std::fill (s.smoothed.begin(), s.smoothed.end(), 0.0f);
            std::fill (s.peak.begin(), s.peak.end(), 0.0f);
            s.fftSize = 0;
            s.hasData = false;
            // With initialised false, the next analysis seeds smoothed and peak from raw power
            // instead of rising from zero.
            s.initialised = false;
        }
        tap->samplesSinceAnalysis = 0;
    }

    // The settings are copied under settingsMutex before frameMutex is taken, so the two locks are
    // never held together.
    analysis::AnalyserSettings current;
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        current = settings;
    }
    const std::lock_guard<std::mutex> lock (frameMutex);
    *frame = analysis::DisplayFrame {};
    frame->settings = current;
    hasFrame = false;
    frameSequence = 0;
}

void SpectrumAnalyser::push (int tapIndex, const float* const* channels, int channelCount, int numSamples) noexcept
{
    // Checked here as well, so a caller that skips isActive still pushes nothing; out-of-range
    // taps and empty blocks are ignored.
    if (! isActive() || tapIndex < 0 || tapIndex >= kTaps || numSamples <= 0 || channelCount < 1)
        return;

    Tap& tap = *taps[size_t (tapIndex)];
    // Checking free space first means prepareToWrite always grants all numSamples, so both
    // channels get the whole block or none and stay aligned.
    if (tap.fifo.getFreeSpace() < numSamples)
        return; // dropped whole: the audio thread never waits

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    tap.fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    for (int ch = 0; ch < 2; ++ch)
    {
        // With one channel, min(1, 0) = 0 reuses it for the right side; beyond two channels, only
        // the first two are copied.
        const float* src = channels[std::min (ch, channelCount - 1)];
        float* dst = tap.buffers[size_t (ch)].data();
        // The granted range may wrap: size1 samples go at start1, and the remaining size2 go at
        // start2.
        if (size1 > 0)
            std::memcpy (dst + start1, src, sizeof (float) * size_t (size1));
        if (size2 > 0)
            std::memcpy (dst + start2, src + size1, sizeof (float) * size_t (size2));
    }
    // Publishing once, after both channels are written, means the reader never sees a slot filled
    // on one side only.
    tap.fifo.finishedWrite (size1 + size2);
}

void SpectrumAnalyser::drain (Tap& tap)
{
    // At most one ring's length is taken per pull; any surplus stays in the FIFO for the next
    // pull.
    const int take = std::min (tap.fifo.getNumReady(), kRingLength);
    if (take <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    tap.fifo.prepareToRead (take, start1, size1, start2, size2);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* src = tap.buffers[size_t (ch)].data();
        float* dst = drainBuffers[size_t (ch)].data();
        if (size1 > 0)
            std::memcpy (dst, src + start1, sizeof (float) * size_t (size1));
        if (size2 > 0)
            std::memcpy (dst + size1, src + start2, sizeof (float) * size_t (size2));
    }
    // The slots go back to the writer as soon as their samples sit in drainBuffers, before the
    // ring copy.
    tap.fifo.finishedRead (size1 + size2);
    const int taken = size1 + size2;

    for (int ch = 0; ch < 2; ++ch)
    {
        Ring& ring = tap.rings[size_t (ch)];
        const float* src = drainBuffers[size_t (ch)].data();
        for (int i = 0; i < taken; ++i)
        {
            // position is the next slot to write, so once the ring is full it always points at the
            // oldest sample.
            ring.samples[size_t (ring.position)] = src[i];
            ring.position = (ring.position + 1) % kRingLength;
        }
        // fill saturates at kRingLength; pull only analyses once it reaches kFftSize.
        ring.fill = std::min (ring.fill + taken, kRingLength);
    }
    // The sum is taken in long long and capped, so a long frozen stretch cannot overflow the int
    // counter.
    tap.samplesSinceAnalysis = int (std::min<long long> ((long long) tap.samplesSinceAnalysis + taken, kMaxPendingSamples));
}

void SpectrumAnalyser::pull (int maxRuns)
{
    const std::lock_guard<std::mutex> pullLock (pullMutex);
    if (sampleRate <= 0.0)
        return;

    analysis::AnalyserSettings s;
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        s = settings;
    }

    // Every tap is drained, even while frozen or when the source skips it, so its FIFO keeps room
    // and push keeps accepting blocks.
    for (auto& tap : taps)
        drain (*tap);

    // Frozen leaves spectra and frame as they are; hops pile up in samplesSinceAnalysis and are
    // trimmed by the modulo below once unfrozen.
    if (s.frozen)
        return;

    const double hopSeconds = kHop / sampleRate;
    int runs = 0;
    bool analysed = false;
    const int order[2] = { 0, 1 };
    // Source 0 visits only tap 0 and source 1 only tap 1; any other value visits tap 0, then tap
    // 1. Tap 2 is never analysed here.
    const int first = s.source == 1 ? 1 : 0;
    const int last = s.source == 0 ? 0 : 1;

    for (int o = first; o <= last; ++o)
    {
        Tap& tap = *taps[size_t (order[o])];
        if (tap.samplesSinceAnalysis < kHop)
            continue;
        bool ran = false;
        // runs is shared by both taps, so tap 0 can use the whole budget; tap 1 then keeps its
        // pending count for a later pull.
        while (runs < maxRuns)
        {
            // Until the ring holds a full transform, a hop is counted off without analysis, so no
            // backlog builds during start-up.
            if (tap.rings[0].fill >= kFftSize)
            {
                analyse (tap, 0, hopSeconds, s);
                analyse (tap, 1, hopSeconds, s);
                analysed = true;
            }
            // Example with maxRuns 2 and 13,000 pending: two runs leave 4,808, and the modulo
            // after the loop trims that to 712.
            tap.samplesSinceAnalysis -= kHop;
            ++runs;
            ran = true;
            if (tap.samplesSinceAnalysis < kHop)
                break;
        }
        // Hops beyond what this pull could run are dropped: the display follows the newest audio.
        if (ran && tap.samplesSinceAnalysis >= kHop)
            tap.samplesSinceAnalysis %= kHop;
    }

    // A frame is built only when a transform ran, so a new sequence number always means new data.
    if (analysed)
        buildFrame();
}

void SpectrumAnalyser::analyse (Tap& tap, int channel, double hopSeconds, const analysis::AnalyserSettings& s)
{
    const Ring& ring = tap.rings[size_t (channel)];
    Spectrum& spectrum = tap.spectra[size_t (channel)];
    constexpr int n = kFftSize;

    // This is the oldest of the newest n samples: position 100 gives (100 − 16,384 + 32,768) %
    // 32,768 = 16,484.
    int readPos = (ring.position - n + kRingLength) % kRingLength;
    for (int i = 0; i < n; ++i)
    {
        fftBuffer[size_t (i)] = ring.samples[size_t (readPos)] * window[size_t (i)];
        readPos = (readPos + 1) % kRingLength;
    }
    rvb::room::design::cp::fftWith (fftBuffer, false, fftPlan);

    // The time constant is the smaller of 10 ms and the smoothing time. At 48 kHz a hop is 4,096 /
    // 48,000 ≈ 0.085 s, so attack ≈ 1 − e^−8.5 ≈ 0.9998.
    const double attack = 1.0 - std::exp (-hopSeconds / std::min (0.01, s.smoothingS));
    // A fall is limited to releaseDb per hop: the defaults give 90 / (0.25 · 4 · 0.9) = 100 dB/s,
    // about 8.5 dB per hop at 48 kHz.
    const double releaseDb = s.decayDb / (s.smoothingS * 4.0 * 0.9) * hopSeconds;

    for (int k = 0; k <= n / 2; ++k)
    {
        const double re = fftBuffer[size_t (k)].real();
        const double im = fftBuffer[size_t (k)].imag();
        // The factor 4 is 2 for folding negative frequencies into the one-sided spectrum, times 2
        // for the Hann window's mean gain of 0.5.
        const double amplitude = std::sqrt (re * re + im * im) * 4.0 / n; // a full-scale sine reads 1
        const double p = std::max (1e-9, amplitude) * std::max (1e-9, amplitude);

        float& smoothed = spectrum.smoothed[size_t (k)];
        float& peak = spectrum.peak[size_t (k)];
        if (! spectrum.initialised)
        {
            smoothed = float (p);
            peak = float (p);
            continue;
        }
        // Rising power closes the fraction attack of the gap in linear power; falling power drops
        // in dB by at most releaseDb and never below the new value.
        if (p > smoothed)
            smoothed = float (smoothed + (p - smoothed) * attack);
        else
            smoothed = float (std::pow (10.0, std::max (toDb (smoothed) - releaseDb, toDb (p)) / 10.0));
        // The peak only ever rises here; only prepare clears it.
        peak = float (std::max (double (peak), p));
    }
    spectrum.fftSize = n;
    spectrum.hasData = true;
    spectrum.initialised = true;
}

float SpectrumAnalyser::bandPowerDb (const std::vector<float>& powers, int bins, double binWidth, double low,
                                     double high, double centre) const noexcept
{
    // Indices are clamped into 0..bins − 1, so a band above Nyquist reads the top bin.
    const auto clampBin = [bins] (double v) { return int (std::clamp (v, 0.0, double (bins - 1))); };
    const int first = clampBin (std::ceil (low / binWidth));
    // nextafter moves the edge just below itself, so a bin lying exactly on the upper edge falls
    // to the next band and no bin counts for two neighbours.
    const int last = clampBin (std::floor (std::nextafter (high / binWidth, -std::numeric_limits<double>::infinity())));

    double power = 0.0;
    if (first <= last)
    {
        // The band reads its loudest bin rather than a sum of its bins.
        for (int k = first; k <= last; ++k)
            power = std::max (power, double (powers[size_t (k)]));
    }
    else
    {
        // No bin inside the band (lowest frequencies): interpolate in dB at the centre.
        const double d = centre / binWidth;
        // At 48 kHz the first point has centre 10 Hz, with d = 10 / 2.93 ≈ 3.41. Its band, 10 to
        // about 10.08 Hz, holds no bin, so bins 3 and 4 are mixed with t ≈ 0.41.
        const int i = clampBin (std::floor (d));
        // A negative centre leaves i at 0 and pairs it with bin 1, or with bin 0 again if only one
        // bin exists.
        const int j = d < 0.0 ? std::min (1, bins - 1) : clampBin (double (i) + 1.0);
        if (i == j)
            power = powers[size_t (i)];
        else
        {
            const double t = std::clamp (d - i, 0.0, 1.0);
            const double di = toDb (powers[size_t (i)]);
            const double dj = toDb (powers[size_t (j)]);
            power = std::pow (10.0, (di + t * (dj - di)) / 10.0);
        }
    }
    return float (toDb (power));
}

void SpectrumAnalyser::buildFrame()
{
    analysis::AnalyserSettings s;
    {
        const std::lock_guard<std::mutex> lock (settingsMutex);
        s = settings;
    }

    int listed[2] = { 0, 1 };
    int listedCount = 2;
    // Source 0 or 1 lists that tap alone; any other value lists taps 0 and 1, in that order.
    if (s.source == 0 || s.source == 1)
    {
        listed[0] = s.source;
        listedCount = 1;
    }

    bool anyData = false;
    for (int t = 0; t < listedCount; ++t)
        anyData = anyData || taps[size_t (listed[t])]->spectra[0].hasData;
    if (! anyData)
        return;

    auto& f = *building;
    // The frame is cleared first, so unused trace slots stay zero.
    f = analysis::DisplayFrame {};
    constexpr int points = analysis::DisplayFrame::kPoints;
    // The top point stays below Nyquist: 0.475 · 48,000 = 22,800 Hz, with 30 kHz as the cap at
    // higher rates.
    const double fmax = std::min (0.475 * sampleRate, kMaxDisplayHz);
    std::array<double, points> hz {};
    for (int l = 0; l < points; ++l)
    {
        // Point l lies at 10 · (fmax / 10)^(l / 511); at 48 kHz neighbouring points differ by
        // about 1.5%.
        hz[size_t (l)] = std::exp (std::log (kMinDisplayHz) + (double (l) / (points - 1)) * (std::log (fmax) - std::log (kMinDisplayHz)));
        f.frequencies[size_t (l)] = float (hz[size_t (l)]);
    }

    const int bins = kFftSize / 2 + 1;
    // At 48 kHz the bin width is 48,000 / 16,384 ≈ 2.93 Hz.
    const double binWidth = sampleRate / kFftSize;
    int slot = 0;
    for (int t = 0; t < listedCount && slot < analysis::DisplayFrame::kMaxTraces; ++t)
    {
        const Tap& tap = *taps[size_t (listed[t])];
        const Spectrum& left = tap.spectra[0];
        const Spectrum& right = tap.spectra[1];
        if (! left.hasData)
            continue;

        const std::vector<float>* smoothed = &left.smoothed;
        const std::vector<float>* peak = &left.peak;
        // Left and right are averaged bin by bin in linear power to form one trace, recorded with
        // channel 0. The scratch vectors are overwritten for each tap.
        if (right.hasData)
        {
            for (int k = 0; k < bins; ++k)
            {
                averageSmoothed[size_t (k)] = 0.5f * (left.smoothed[size_t (k)] + right.smoothed[size_t (k)]);
                averagePeak[size_t (k)] = 0.5f * (left.peak[size_t (k)] + right.peak[size_t (k)]);
            }
            smoothed = &averageSmoothed;
            peak = &averagePeak;
        }

        for (int l = 0; l < points; ++l)
        {
            // The band edges sit at geometric midpoints between centres; the first and last bands
            // end at their own centre.
            const double low = l == 0 ? hz[0] : std::exp ((std::log (hz[size_t (l - 1)]) + std::log (hz[size_t (l)])) / 2.0);
            const double high = l == points - 1 ? hz[size_t (points - 1)]
                                                : std::exp ((std::log (hz[size_t (l)]) + std::log (hz[size_t (l + 1)])) / 2.0);
            f.levelDb[size_t (slot)][size_t (l)] = bandPowerDb (*smoothed, bins, binWidth, low, high, hz[size_t (l)]);
            f.peakDb[size_t (slot)][size_t (l)] = bandPowerDb (*peak, bins, binWidth, low, high, hz[size_t (l)]);
        }
        f.traces[size_t (slot)] = { listed[t], 0 };
        ++slot;
    }
    if (slot == 0)
        return;

    f.sampleRate = sampleRate;
    f.settings = s;
    f.traceCount = slot;

    // Only the publishing copy runs under frameMutex, so copyFrame waits for a copy and not for
    // the band search.
    const std::lock_guard<std::mutex> lock (frameMutex);
    // The counter is raised before the copy, so the published frame carries its own number.
    f.sequence = ++frameSequence;
    *frame = f;
    hasFrame = true;
}

bool SpectrumAnalyser::copyFrame (analysis::DisplayFrame& out) const
{
    const std::lock_guard<std::mutex> lock (frameMutex);
    if (! hasFrame)
        return false;
    out = *frame;
    return true;
}
} // namespace qv::room
