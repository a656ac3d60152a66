/*
 * Compiles a plan into the real-time bridge and coherence fields. splitBands builds phase-matched
 * Linkwitz-Riley bands. bridgeBandNorm measures how much energy each band of that crossover gives
 * an impulse, memoised per rounded rate. writeBridge copies the plan's two equaliser chains and
 * places signed pulses in half-millisecond slots. Each pulse's band gains come from the plan's
 * per-millisecond band energies divided by those norms. writeCoherence groups the seven octave
 * targets into runs of near-equal values and stores a cos/sin pair for each run.
 */
#include "design/BridgeDesign.h"

#include "design/CaseDef.h"
#include "design/DesignLimits.h"
#include "design/MeasurementBands.h"
#include "design/Resample48k.h"
#include "design/S1Plan.h"
#include "rt/RealtimeLimits.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <numbers>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kCoherenceEdgeBaseHz = 88.38834764831844;
constexpr double kCoherenceTolerance = 0.02;
constexpr std::uint32_t kListSeedStep = 0x9E3779B9u;
constexpr std::uint32_t kListSeedOffset = 0x6228A2E6u;

std::vector<double> runSections (const BandSections& sections, const std::vector<double>& x)
{
    return filterSections (sections, x);
}

// Sums only over the shorter length; samples of `a` past the end of `b` stay unchanged.
std::vector<double> addSignals (std::vector<double> a, const std::vector<double>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] += b[i];
    return a;
}

// Keyed by the rate rounded to whole Hz. The mutex serialises lookup and the first computation
// across design threads.
struct BridgeNormMemo
{
    std::mutex mutex;
    std::map<long long, std::array<double, 3>> energies;
};

BridgeNormMemo& bridgeNormMemo()
{
    static BridgeNormMemo memo;
    return memo;
}

// An over-long chain returns false before anything is written, so stages and count keep their old
// values. Coefficients are narrowed to float.
bool storeChain (std::array<BridgeStage, kMaxEqStages>& stages, std::int32_t& count, const BandSections& chain)
{
    if (chain.size() > (std::size_t) kMaxEqStages)
        return false;
    for (std::size_t i = 0; i < chain.size(); ++i)
    {
        const auto& s = chain[i];
        stages[i] = BridgeStage { (float) s.b0, (float) s.b1, (float) s.b2, (float) s.a1, (float) s.a2, 0.0f, 0.0f };
    }
    count = (std::int32_t) chain.size();
    return true;
}
} // namespace

BandSections designCrossoverSection (CrossoverKind kind, double edgeHz, int order, double fs)
{
    const double w = 2.0 * std::numbers::pi * edgeHz / fs;
    const double cw = std::cos (w);
    // Biquad low-pass or high-pass section at Q = kButterworthQ; every coefficient is divided by t
    // = 1 + alpha so that a0 becomes 1.
    const double alpha = std::sin (w) / (2.0 * kButterworthQ);
    const double t = 1.0 + alpha;
    BandSection s;
    s.a1 = -2.0 * cw / t;
    s.a2 = (1.0 - alpha) / t;
    if (kind == CrossoverKind::lowPass)
    {
        s.b0 = (1.0 - cw) / 2.0 / t;
        s.b1 = (1.0 - cw) / t;
    }
    else
    {
        s.b0 = (1.0 + cw) / 2.0 / t;
        s.b1 = -(1.0 + cw) / t;
    }
    s.b2 = s.b0;
    // Order / 2 copies of the same section, at least one: order 4 gives 2 sections, and order 1 or
    // 0 gives 1.
    return BandSections ((std::size_t) std::max (1, order / 2), s);
}

std::vector<std::vector<double>> splitBands (const std::vector<double>& x, const std::vector<double>& edgesHz,
                                             int order, double fs)
{
    std::vector<std::vector<double>> bands;
    std::vector<double> rest = x;
    for (const double edge : edgesHz)
    {
        const auto lp = designCrossoverSection (CrossoverKind::lowPass, edge, order, fs);
        const auto hp = designCrossoverSection (CrossoverKind::highPass, edge, order, fs);
        // With two edges, band 0 becomes lp1 followed by (hp2 + lp2), band 1 becomes hp1 then lp2,
        // and band 2 becomes hp1 then hp2.
        for (auto& earlier : bands) // keep the earlier bands in phase with this split
            earlier = addSignals (runSections (hp, earlier), runSections (lp, earlier));
        bands.push_back (runSections (lp, rest));
        rest = runSections (hp, rest);
    }
    bands.push_back (std::move (rest));
    return bands;
}

double bridgeBandNorm (int band, double fs)
{
    auto& memo = bridgeNormMemo();
    const std::lock_guard<std::mutex> lock (memo.mutex);
    const long long key = std::llround (fs);
    auto found = memo.energies.find (key);
    if (found == memo.energies.end())
    {
        // A 1.5 s unit impulse; at 48 kHz that is 72000 samples. The length is floored, and the
        // vector is left empty when fs * 1.5 < 1.
        std::vector<double> impulse ((std::size_t) std::floor (fs * 1.5), 0.0);
        if (! impulse.empty())
            impulse[0] = 1.0;
        // Two order-4 splits give the three bridge bands.
        const auto bands = splitBands (impulse, { kBridgeSplitLowHz, kBridgeSplitHighHz }, 4, fs);
        std::array<double, 3> energies {};
        for (std::size_t b = 0; b < 3; ++b)
        {
            double sum = 0.0;
            // Energy is summed after resampling to 48 kHz, so the norm is measured at the rate the
            // sum is taken at.
            for (const double v : resampleTo48k (bands[b], fs, 0))
                sum += v * v;
            energies[b] = sum;
        }
        found = memo.energies.emplace (key, energies).first;
    }
    // Out-of-range band numbers are clamped to 0..2.
    return found->second[(std::size_t) std::clamp (band, 0, 2)];
}

CoherenceBands designCoherenceBands (const std::array<double, 7>& v, double tolerance)
{
    CoherenceBands out;
    std::size_t s = 0;
    // Closes the run s..i-1 with its mean. If i < 7, the run is given an edge at base * 2^i; the
    // first run ending at i = 1 gets about 176.8 Hz. The next run then starts at i.
    auto close = [&] (std::size_t i) {
        double mean = 0.0;
        for (std::size_t j = s; j < i; ++j)
            mean += v[j] / (double) (i - s);
        out.values.push_back (mean);
        if (i < 7)
            out.edgesHz.push_back (kCoherenceEdgeBaseHz * std::pow (2.0, (double) i)); // e_(i-1)
        s = i;
    };
    for (std::size_t i = 1; i <= 7; ++i)
    {
        // The last run is closed at i = 7, and no edge is added for it.
        if (i == 7)
        {
            close (i);
            break;
        }
        // The spread is taken over s..i, including the candidate octave i. Example: targets 0.50,
        // 0.51, 0.60 with tolerance 0.02. At i = 1 the spread is 0.01, so the run goes on. At i =
        // 2 the spread is 0.10, so close(2) stores mean 0.505 and an edge at about 353.6 Hz.
        double lo = v[s], hi = v[s];
        for (std::size_t j = s; j <= i; ++j)
        {
            lo = std::min (lo, v[j]);
            hi = std::max (hi, v[j]);
        }
        if (hi - lo > tolerance)
            close (i);
    }
    return out;
}

bool writeBridge (LateDesign& late, const S1Plan& plan, double fs, std::string* message)
{
    if (! storeChain (late.bridgeEqMid, late.bridgeEqMidCount, plan.bridgeSectionsMid))
        return failDesign (message, limitMessage::kBridgeEq);
    if (! storeChain (late.bridgeEqSide, late.bridgeEqSideCount, plan.bridgeSectionsSide))
        return failDesign (message, limitMessage::kBridgeEq);
    late.bridgeSplitHz = { kBridgeSplitLowHz, kBridgeSplitHighHz };

    // At whole-kHz rates a millisecond is an exact integer number of samples. Otherwise lengths
    // and bins use fractional samples: at 44100 Hz, the length is ceil(bridgeEndBin * 44.1).
    const long long perMs = std::llround (fs / 1000.0);
    const bool wholeKHz = std::llround (fs) % 1000 == 0;
    const long long offset = plan.predelaySamples;
    const long long length = wholeKHz ? (long long) plan.bridgeEndBin * perMs
                                      : (long long) std::ceil (plan.bridgeEndBin * fs / 1000.0);
    const double samplesPerMs = wholeKHz ? (double) perMs : fs / 1000.0;
    // Window start converted to samples and rounded up. The 1e-9 keeps an exact product from
    // rounding up one extra sample. The predelay offset is then added.
    const double start = std::ceil (plan.windowStartMs * fs / 1000.0 - 1e-9) + (double) offset;
    const double end = (double) (offset + length);
    late.bridgeBufferNeed = (std::int32_t) (offset + length + rt::kHistoryMargin);

    // At 48 kHz one slot is 24 samples.
    const double slot = fs / 2000.0; // half a millisecond
    std::array<double, 3> norm {};
    for (int b = 0; b < 3; ++b)
        norm[(std::size_t) b] = bridgeBandNorm (b, fs);

    for (std::uint32_t list = 0; list < (std::uint32_t) kPulseLists; ++list)
    {
        std::uint32_t state = list * kListSeedStep - kListSeedOffset;
        int count = 0;
        // One pulse candidate per slot j, placed at floor(start + (j + u1) * slot), so it lands
        // somewhere inside its own slot.
        for (long long j = 0; start + (double) j * slot < end; ++j)
        {
            const double u1 = mulberry32Next (state);
            const double position = std::floor (u1 * slot + start + (double) j * slot);
            const double u2 = mulberry32Next (state); // drawn for every slot: later positions never depend on energies
            const double sign = u2 < 0.5 ? -1.0 : 1.0;
            // Out-of-window positions are dropped only after both draws, so the random sequence
            // stays aligned across slots.
            if (! (position >= start && position < end))
                continue;
            const auto p = (long long) position;
            // Millisecond bin counted from the predelay, used to index the plan's band energies.
            const long long bin = wholeKHz ? (p - offset) / perMs
                                           : (long long) std::floor ((double) (p - offset) * 1000.0 / fs);
            std::array<float, 3> gains {};
            bool any = false;
            for (std::size_t b = 0; b < 3; ++b)
            {
                const auto& energy = plan.bridgeEnergy[b];
                // A band gets a gain only where its energy for this bin is positive; otherwise its
                // gain stays 0.
                if (bin >= 0 && bin < (long long) energy.size() && energy[(std::size_t) bin] > 0.0)
                {
                    const double e = energy[(std::size_t) bin];
                    // At whole-kHz rates, samplesPerMs * 2000 equals 2 * fs. At 48 kHz that is 48
                    // * 2000 = 96000, so the gain reduces to sign * sqrt(e / norm).
                    gains[b] = (float) (sign * std::sqrt ((2.0 * e * fs) / (norm[b] * (samplesPerMs * 2000.0))));
                }
                any = any || gains[b] != 0.0f; // NaN counts as not zero
            }
            // Pulses whose gains are all zero are skipped and do not count toward kMaxPulses.
            if (! any)
                continue;
            // Lists filled before this one stay written in `late`; this list's count is not
            // stored.
            if (count >= kMaxPulses)
                return failDesign (message, limitMessage::kBridgePulses);
            late.pulseDelay[list][(std::size_t) count] = (std::int32_t) p;
            late.pulseGain[list][(std::size_t) count] = gains;
            ++count;
        }
        late.pulseCount[list] = count;
    }
    return true;
}

bool writeCoherence (LateDesign& late, const std::array<double, 7>& targets, std::string* message)
{
    const auto bands = designCoherenceBands (targets, kCoherenceTolerance);
    if (bands.edgesHz.size() > (std::size_t) kMaxCoherenceEdges)
        return failDesign (message, limitMessage::kCoherence);
    late.coherenceEdgeCount = (std::int32_t) bands.edgesHz.size();
    for (std::size_t i = 0; i < bands.edgesHz.size(); ++i)
        late.coherenceEdgeHz[i] = bands.edgesHz[i];
    late.coherenceBandCount = (std::int32_t) bands.values.size();
    // Bounded by the size of coherenceCos as well as by the number of bands.
    for (std::size_t n = 0; n < bands.values.size() && n < late.coherenceCos.size(); ++n)
    {
        // Each band's value goes through asin, and half the angle is stored as a cos/sin pair. A
        // value of 1 gives theta = pi / 2, so cos and sin are both about 0.7071. A value outside
        // -1..1 gives NaN.
        const double theta = std::asin (bands.values[n]);
        late.coherenceCos[n] = (float) std::cos (theta / 2.0);
        late.coherenceSin[n] = (float) std::sin (theta / 2.0);
    }
    return true;
}
} // namespace qv::rvb::room::design::cp
