// The built bundle at every sample rate a host may run, from 8 kHz to 384 kHz: the room renders
// (never a runaway, never silence or the dry signal in its place), its level per octave band and
// its decay match the same room at 48 kHz, and the wet spectrum does not rise towards Nyquist.
// Each rate and room is rendered once: an impulse, its decay, then white noise.

#include "RoomMeasures.h"
#include "TestHost.h"

#include "../support/SeededRandom.h"
#include "design/FftPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iomanip>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>

namespace
{
using namespace qv::measure;
namespace cp = qv::rvb::room::design::cp;

const std::string kBundle = QV_BUNDLE_PATH;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNoiseAmplitude = 0.25;
constexpr double kNoiseSeconds = 1.5;
constexpr double kSettleSeconds = 0.3; // the noise's first part is left out of its levels
constexpr double kReferenceRate = 48000.0;

struct Room
{
    std::string name;
    std::vector<std::pair<std::string, double>> parameters;
    double impulseSeconds = 0.0; // the decay recorded after each impulse, for T30
    // Impulses into the left input, then the right one, or into both at once (one response). A
    // short decay in a small room has few modes per band: four responses steady its T30.
    bool impulsePerInput = true;
};

const Room kDefaultRoom { "default", {}, 1.6 };
// The default source stands beyond a 2 m room's far wall and is pulled into its margin; here it
// stands on the centre line.
const Room kSmallRoom { "2x2x2.1m 0.1s",
                        { { "room_width_m", 2.0 }, { "room_depth_m", 2.0 }, { "room_height_m", 2.1 }, { "decay_s", 0.1 },
                          { "source_x_m", 0.0 } },
                        0.6 };
const Room kLargeRoom { "20x25x10m 8s",
                        { { "room_width_m", 20.0 }, { "room_depth_m", 25.0 }, { "room_height_m", 10.0 }, { "decay_s", 8.0 } },
                        7.5, false };

struct RenderSetup
{
    double rate = kReferenceRate;
    int inputs = 2;
    int outputs = 2;
    int block = 4096;
};

struct Figures
{
    bool loaded = false;
    bool finite = true;
    double peak = 0.0;
    double tailSeconds = 0.0;
    std::array<double, 7> octaveDb {}; // wet over input per octave, NaN where not measured
    double t30At500 = kNaN, t30At1k = kNaN;
    double topDb = kNaN; // mean wet power density between 0.45 and 0.5 x the rate ...
    double midDb = kNaN; // ... and between 0.3 and 0.4 x the rate, dB
};

double energy (const std::vector<double>& v, std::size_t from)
{
    double e = 0.0;
    for (std::size_t i = from; i < v.size(); ++i)
        e += v[i] * v[i];
    return e;
}

// The signal without its content at and above cutoffHz: zeroed bins of one transform.
std::vector<double> lowPassAt (const std::vector<double>& x, double cutoffHz, double rate)
{
    const std::size_t n = cp::nextPowerOfTwo (x.size());
    std::vector<std::complex<double>> spectrum (n);
    std::copy (x.begin(), x.end(), spectrum.begin());
    cp::fft (spectrum, false);
    for (std::size_t k = 0; k < n; ++k)
        if (std::min (k, n - k) * rate / (double) n >= cutoffHz)
            spectrum[k] = 0.0;
    cp::fft (spectrum, true);
    std::vector<double> y (x.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = spectrum[i].real();
    return y;
}

// Mean power spectral density of the channels over [from, end) by Welch's method (Hann, 4096
// points, half overlap), per frequency bin.
std::vector<double> meanPsd (const std::vector<std::vector<double>>& channels, std::size_t from)
{
    constexpr std::size_t n = 4096;
    std::vector<double> window (n), psd (n / 2 + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n);
    std::vector<std::complex<double>> buffer (n);
    for (const auto& x : channels)
        for (std::size_t start = from; start + n <= x.size(); start += n / 2)
        {
            for (std::size_t i = 0; i < n; ++i)
                buffer[i] = x[start + i] * window[i];
            cp::fft (buffer, false);
            for (std::size_t k = 0; k < psd.size(); ++k)
                psd[k] += std::norm (buffer[k]);
        }
    return psd;
}

double meanDbBetween (const std::vector<double>& psd, double loFraction, double hiFraction)
{
    const double bins = 2.0 * (double) (psd.size() - 1); // the transform length
    double sum = 0.0;
    int count = 0;
    for (std::size_t k = 0; k < psd.size(); ++k)
    {
        const double fraction = (double) k / bins;
        if (fraction >= loFraction && fraction < hiFraction)
        {
            sum += psd[k];
            ++count;
        }
    }
    return count > 0 && sum > 0.0 ? 10.0 * std::log10 (sum / count) : -300.0;
}

// The octave bands compared across rates: centres from 125 Hz up to min (8 kHz, 0.4 x rate).
bool octaveCompared (std::size_t band, double rate)
{
    return kOctaveCentresHz[band] <= std::min (8000.0, 0.4 * rate);
}

// One render: the impulse into every input and its decay (stereo setups only), then noise.
Figures render (const Room& room, const RenderSetup& s)
{
    Figures f;
    f.octaveDb.fill (kNaN);
    std::string error;
    auto plugin = qv::testhost::HostedPlugin::load (kBundle, s.rate, s.block, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr || ! plugin->setLayout (s.inputs, s.outputs))
    {
        ADD_FAILURE() << "cannot load or lay out " << s.inputs << " in / " << s.outputs << " out";
        return f;
    }
    auto parameters = room.parameters;
    parameters.emplace_back ("mix_pct", 100.0);
    // Set before prepare: the plug-in is not playing yet, so prepare designs this room.
    for (const auto& [id, value] : parameters)
        EXPECT_TRUE (plugin->setPlain (id, value, error)) << error;
    plugin->prepare (s.rate, s.block);
    f.loaded = true;
    f.tailSeconds = plugin->tailSeconds();

    // Responses (stereo setups only), then the noise.
    const bool withImpulse = s.inputs == 2 && s.outputs == 2;
    const std::size_t responses = withImpulse ? (room.impulsePerInput ? 2 : 1) : 0;
    const auto responseLength = (std::size_t) std::lround (room.impulseSeconds * s.rate);
    const auto impulseLength = responses * responseLength;
    const auto noiseLength = (std::size_t) std::lround (kNoiseSeconds * s.rate);
    const auto total = impulseLength + noiseLength;
    const auto width = (std::size_t) std::max (s.inputs, s.outputs);

    std::vector<std::vector<float>> input ((std::size_t) s.inputs, std::vector<float> (total, 0.0f));
    qv::test::SeededRandom rng (20240611);
    const auto noise = [] (qv::test::SeededRandom& r) { return r.uniform ((float) -kNoiseAmplitude, (float) kNoiseAmplitude); };
    for (std::size_t ch = 0; ch < input.size(); ++ch)
    {
        if (responses == 1)
            input[ch][0] = 1.0f;
        else if (responses == 2)
            input[ch][ch * responseLength] = 1.0f;
        for (std::size_t i = impulseLength; i < total; ++i)
            input[ch][i] = noise (rng);
    }

    std::vector<std::vector<float>> output ((std::size_t) s.outputs, std::vector<float> (total, 0.0f));
    std::vector<std::vector<float>> block (width);
    for (std::size_t offset = 0; offset < total; offset += (std::size_t) s.block)
    {
        const std::size_t n = std::min<std::size_t> ((std::size_t) s.block, total - offset);
        for (std::size_t ch = 0; ch < width; ++ch)
        {
            block[ch].assign (n, 0.0f);
            if (ch < input.size())
                std::copy_n (input[ch].begin() + (long) offset, n, block[ch].begin());
        }
        plugin->process (block);
        for (std::size_t ch = 0; ch < output.size(); ++ch)
            std::copy_n (block[ch].begin(), n, output[ch].begin() + (long) offset);
    }
    plugin->release();

    for (const auto& ch : output)
        for (const float v : ch)
        {
            f.finite = f.finite && std::isfinite (v);
            f.peak = std::max (f.peak, (double) std::abs (v));
        }
    if (! f.finite)
        return f;

    if (withImpulse)
    {
        // The decay of every response's energy together: steadier than one response's.
        const auto t30 = [&] (double centre) {
            std::vector<double> both (responseLength, 0.0);
            for (const auto& ch : output)
                for (std::size_t r = 0; r < responses; ++r)
                {
                    const auto start = ch.begin() + (long) (r * responseLength);
                    const auto band = octaveBand (std::vector<double> (start, start + (long) responseLength), centre, s.rate);
                    for (std::size_t i = 0; i < responseLength; ++i)
                        both[i] += band[i] * band[i];
                }
            for (double& v : both)
                v = std::sqrt (v);
            const auto t = t30S (energyDecayDb (both), s.rate);
            return t ? *t : kNaN;
        };
        f.t30At500 = t30 (500.0);
        f.t30At1k = t30 (1000.0);
    }

    const auto from = (std::size_t) std::lround (kSettleSeconds * s.rate);
    std::vector<std::vector<double>> wet, dry;
    for (const auto& ch : output)
        wet.emplace_back (ch.begin() + (long) impulseLength, ch.end());
    for (const auto& ch : input)
        dry.emplace_back (ch.begin() + (long) impulseLength, ch.end());
    // Levels are compared up to 0.4 x the rate: above it the interpolation of fractional delays
    // (cubic Lagrange) droops by 2 to 4 dB at any rate, which lands inside the top octave only at
    // low rates.
    std::vector<std::vector<double>> wetBelow, dryBelow;
    for (const auto& ch : wet)
        wetBelow.push_back (lowPassAt (ch, 0.4 * s.rate, s.rate));
    for (const auto& ch : dry)
        dryBelow.push_back (lowPassAt (ch, 0.4 * s.rate, s.rate));
    for (std::size_t b = 0; b < kOctaveCentresHz.size(); ++b)
    {
        if (! octaveCompared (b, s.rate))
            continue;
        double wetEnergy = 0.0, dryEnergy = 0.0;
        for (const auto& ch : wetBelow)
            wetEnergy += energy (octaveBand (ch, kOctaveCentresHz[b], s.rate), from);
        for (const auto& ch : dryBelow)
            dryEnergy += energy (octaveBand (ch, kOctaveCentresHz[b], s.rate), from);
        // Per channel on both sides, so that mono and stereo layouts compare alike.
        wetEnergy /= (double) wet.size();
        dryEnergy /= (double) dry.size();
        f.octaveDb[b] = wetEnergy > 0.0 && dryEnergy > 0.0 ? 10.0 * std::log10 (wetEnergy / dryEnergy) : -300.0;
    }
    const auto psd = meanPsd (wet, from);
    f.topDb = meanDbBetween (psd, 0.45, 0.5);
    f.midDb = meanDbBetween (psd, 0.3, 0.4);
    return f;
}

std::string describe (const Room& room, const RenderSetup& s)
{
    std::ostringstream out;
    out << room.name << " at " << s.rate << " Hz, " << s.inputs << " in / " << s.outputs << " out, block " << s.block;
    return out.str();
}

void printRow (const Room& room, const RenderSetup& s, const Figures& f)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision (2) << std::setw (14) << room.name << std::setw (8) << s.rate << ' '
        << s.inputs << '>' << s.outputs << std::setw (6) << s.block << "  peak " << std::setw (7) << f.peak << "  oct dB";
    for (const double db : f.octaveDb)
        out << std::setw (7) << db;
    out << "  T30 " << std::setprecision (3) << f.t30At500 << ' ' << f.t30At1k << std::setprecision (2)
        << "  top-mid " << f.topDb - f.midDb << " dB";
    std::cout << out.str() << '\n';
}

// What every render must show on its own.
void expectSound (const Room& room, const RenderSetup& s, const Figures& f)
{
    SCOPED_TRACE (describe (room, s));
    ASSERT_TRUE (f.loaded);
    EXPECT_GT (f.tailSeconds, 0.0) << "no room design plays: the plug-in passes its input through";
    EXPECT_TRUE (f.finite);
    EXPECT_LT (f.peak, 2.0);
    EXPECT_LE (f.topDb, f.midDb) << "the wet spectrum rises between 0.45 and 0.5 x the rate";
}

// What a render must share with the same room and setup at 48 kHz.
void expectLikeReference (const Room& room, const RenderSetup& s, const Figures& f, const Figures& reference)
{
    SCOPED_TRACE (describe (room, s));
    for (std::size_t b = 0; b < kOctaveCentresHz.size(); ++b)
    {
        if (! octaveCompared (b, s.rate))
            continue;
        EXPECT_NEAR (f.octaveDb[b], reference.octaveDb[b], 1.5) << kOctaveCentresHz[b] << " Hz octave";
    }
    if (std::isfinite (reference.t30At500) || std::isfinite (f.t30At500))
    {
        EXPECT_NEAR (f.t30At500 / reference.t30At500, 1.0, 0.1) << "T30 at 500 Hz " << f.t30At500 << " s";
        EXPECT_NEAR (f.t30At1k / reference.t30At1k, 1.0, 0.1) << "T30 at 1 kHz " << f.t30At1k << " s";
    }
}

// A sweep of rates for one room, stereo, with the 48 kHz render as its reference. Each room's
// rates are split in two sweeps, so that a parallel test run renders them side by side.
struct Sweep
{
    std::string name;
    const Room* room;
    std::vector<double> rates;
};

void PrintTo (const Sweep& sweep, std::ostream* os) { *os << sweep.name; }

const std::vector<double> kLowRates { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0 };
const std::vector<double> kHighRates { 32000.0, 44100.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };

class EverySampleRate : public ::testing::TestWithParam<Sweep>
{
};

TEST_P (EverySampleRate, TheRoomRendersAlikeAtEveryRate)
{
    const auto& sweep = GetParam();
    const auto& room = *sweep.room;
    const auto reference = render (room, { .rate = kReferenceRate });
    printRow (room, { .rate = kReferenceRate }, reference);
    expectSound (room, { .rate = kReferenceRate }, reference);
    ASSERT_TRUE (reference.finite);
    for (const double rate : sweep.rates)
    {
        const RenderSetup s { .rate = rate };
        const auto f = render (room, s);
        printRow (room, s, f);
        expectSound (room, s, f);
        if (f.finite)
            expectLikeReference (room, s, f, reference);
    }
}

INSTANTIATE_TEST_SUITE_P (Rooms, EverySampleRate,
                          ::testing::Values (Sweep { "defaultRoomLowRates", &kDefaultRoom, kLowRates },
                                             Sweep { "defaultRoomHighRates", &kDefaultRoom, kHighRates },
                                             Sweep { "smallShortRoomLowRates", &kSmallRoom, kLowRates },
                                             Sweep { "smallShortRoomHighRates", &kSmallRoom, kHighRates },
                                             Sweep { "largeLongRoomLowRates", &kLargeRoom, kLowRates },
                                             Sweep { "largeLongRoomHighRates", &kLargeRoom, kHighRates }),
                          [] (const ::testing::TestParamInfo<Sweep>& row) { return row.param.name; });

// Block sizes of 1, 64 and 4096 samples and the mono layouts at a few rates each, against the same
// setup at 48 kHz.
TEST (EverySampleRateLayouts, BlockSizesAndMonoLayoutsRenderAlikeAtLowAndHighRates)
{
    struct Group
    {
        int inputs, outputs, block;
        std::vector<double> rates;
    };
    const std::vector<Group> groups { { 2, 2, 1, { 8000.0, 22050.0 } },
                                      { 1, 1, 64, { 11025.0, 24000.0, 192000.0 } },
                                      { 1, 2, 4096, { 16000.0, 96000.0, 384000.0 } },
                                      { 1, 2, 64, { 8000.0, 44100.0 } } };
    for (const auto& g : groups)
    {
        const RenderSetup referenceSetup { .rate = kReferenceRate, .inputs = g.inputs, .outputs = g.outputs, .block = g.block };
        const auto reference = render (kDefaultRoom, referenceSetup);
        printRow (kDefaultRoom, referenceSetup, reference);
        expectSound (kDefaultRoom, referenceSetup, reference);
        for (const double rate : g.rates)
        {
            const RenderSetup s { .rate = rate, .inputs = g.inputs, .outputs = g.outputs, .block = g.block };
            const auto f = render (kDefaultRoom, s);
            printRow (kDefaultRoom, s, f);
            expectSound (kDefaultRoom, s, f);
            if (f.finite && reference.finite)
                expectLikeReference (kDefaultRoom, s, f, reference);
        }
    }
}
// Below 8 kHz the room cannot be built (its band splits would lie past Nyquist): the plug-in plays
// no design and its output is its input, untouched, whatever the mix.
TEST (EverySampleRateLayouts, BelowEightKilohertzTheInputPassesDry)
{
    for (const double rate : { 4000.0, 7999.0 })
    {
        SCOPED_TRACE (rate);
        std::string error;
        auto plugin = qv::testhost::HostedPlugin::load (kBundle, rate, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (plugin->setLayout (2, 2));
        ASSERT_TRUE (plugin->setPlain ("mix_pct", 100.0, error)) << error;
        plugin->prepare (rate, 512);
        EXPECT_EQ (plugin->tailSeconds(), 0.0);
        qv::test::SeededRandom rng (7);
        const auto noise = [] (qv::test::SeededRandom& r) { return r.uniform ((float) -kNoiseAmplitude, (float) kNoiseAmplitude); };
        for (int block = 0; block < 16; ++block)
        {
            std::vector<std::vector<float>> channels (2, std::vector<float> (512));
            for (auto& ch : channels)
                for (float& v : ch)
                    v = noise (rng);
            const auto input = channels;
            plugin->process (channels);
            ASSERT_EQ (channels, input) << "block " << block;
        }
        plugin->release();
    }
}
} // namespace
