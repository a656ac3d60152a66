/*
 * Tests designBand, which turns one EqBandSettings into a SectionList of biquad sections, mostly
 * by reading the cascade's complex response from responseAt at chosen frequencies. The types used
 * are 0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut and 5 notch. Further tests check
 * parameter clamping, the per-section Qs of cuts and the realisability checks. Others check that
 * sines played through EqEngine settle at the level the response predicts, including designs with
 * poles very close to the unit circle.
 */
#include "dsp/BandDesign.h"
#include "dsp/EqEngine.h"
#include "support/EqBandFixture.h"
#include "support/SignalProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <string>

using namespace qv::room;
using qv::test::makeBand;
using qv::test::toDb;

namespace
{
constexpr double kFs = 48000.0;

// Designs into a fresh list; gainScale multiplies the band's gain, and
// ClampsFrequencyQSlopeAndGain shows this happens after the gain clamp.
SectionList design (const EqBandSettings& band, double fs = kFs, double gainScale = 1.0)
{
    SectionList list;
    designBand (band, fs, gainScale, list);
    return list;
}

// Takes the absolute value of the cascade's complex response, so phase is ignored.
double magnitudeDb (const SectionList& list, double frequencyHz, double fs = kFs)
{
    return toDb (std::abs (responseAt (list, frequencyHz, fs)));
}

bool sameSections (const SectionList& a, const SectionList& b)
{
    // Compares exact coefficients of the first count sections only; entries past count are never
    // looked at.
    if (a.count != b.count)
        return false;
    for (int i = 0; i < a.count; ++i)
    {
        const auto &x = a.sections[size_t (i)], &y = b.sections[size_t (i)];
        if (x.b0 != y.b0 || x.b1 != y.b1 || x.b2 != y.b2 || x.a1 != y.a1 || x.a2 != y.a2)
            return false;
    }
    return true;
}

// Plays a steady sine through one band of the real band engine and returns its settled gain in dB.
double renderedGainDb (const EqBandSettings& band, double frequencyHz, double fs = kFs, int length = 24000)
{
    EqEngine engine;
    engine.prepare (fs, 1);
    EqParamBlock block;
    block.bands[0] = band;
    engine.pushParams (block);
    auto x = qv::test::makeSine (frequencyHz, fs, length, 0.5);
    auto y = x;
    float* channels[1] = { y.data() };
    engine.process (channels, 1, length);
    // Only the last window samples are measured: at 48 kHz and 24000 samples the window is
    // min(6000, 9600) = 6000, leaving 18000 samples to settle.
    const int window = std::min (length / 4, int (fs / 5));
    return toDb (qv::test::sineAmplitude (y, length - window, length, frequencyHz, fs) / 0.5);
}

// The largest pole radius of a cascade.
double largestPoleRadius (const SectionList& list)
{
    double r = 0.0;
    for (int k = 0; k < list.count; ++k)
    {
        const auto& c = list.sections[size_t (k)];
        // Poles are the roots of z^2 + a1 z + a2. A negative discriminant gives a complex pair
        // with |p|^2 = a2; otherwise the real root of larger magnitude is (|a1| + sqrt(d)) / 2. A
        // first-order section (a2 = 0) gives |a1|.
        const double d = c.a1 * c.a1 - 4.0 * c.a2;
        r = std::max (r, d < 0.0 ? std::sqrt (c.a2) : (std::abs (c.a1) + std::sqrt (d)) / 2.0);
    }
    return r;
}

// A band as the processor builds it from its parameter values.
EqBandSettings fromValues (int type, double frequencyHz, double gainDb, double q, double slopeDb = 12.0)
{
    // Going through makeEqBandSettings means bell Q widening and slope snapping apply before
    // designBand sees the band.
    EqBandValues v;
    v.on = 1.0;
    v.type = type;
    v.frequencyHz = frequencyHz;
    v.gainDb = gainDb;
    v.q = q;
    v.slopeDb = slopeDb;
    return makeEqBandSettings (v);
}
} // namespace

TEST (BandDesign, BellReadsItsGainAtItsCentreAndNothingAtDc)
{
    // Every centre, gain and Q must give one section whose magnitude at the centre equals the gain
    // within 1e-5 dB and whose DC gain is 0 dB within 1e-9.
    for (double f : { 30.0, 250.0, 1000.0, 8000.0, 15000.0, 22000.0 })
        for (double gain : { -30.0, -12.0, -3.0, 3.0, 12.0, 30.0 })
            for (double q : { 0.025, 0.3, 0.7071, 2.0, 10.0, 40.0 })
            {
                SCOPED_TRACE ("f " + std::to_string (f) + " gain " + std::to_string (gain) + " q " + std::to_string (q));
                const auto list = design (makeBand (0, f, gain, q));
                ASSERT_EQ (list.count, 1);
                EXPECT_NEAR (magnitudeDb (list, f), gain, 1e-5);
                EXPECT_NEAR (magnitudeDb (list, 0.0), 0.0, 1e-9);
            }
}

TEST (BandDesign, BellAtZeroDbIsFlat)
{
    for (double q : { 0.1, 0.7071, 5.0, 40.0 })
        for (double f : { 10.0, 20.0, 100.0, 997.0, 5000.0, 12000.0, 20000.0, 23999.0 })
        {
            SCOPED_TRACE ("q " + std::to_string (q) + " at " + std::to_string (f));
            // A 0 dB bell must be flat at every probe, including 23999 Hz just below Nyquist.
            EXPECT_NEAR (magnitudeDb (design (makeBand (0, 1000.0, 0.0, q)), f), 0.0, 1e-6);
        }
}

TEST (BandDesign, CutsReadTwentyLogQAtTheirCornerForEverySlope)
{
    // The corner reads 20 log10(q) for every slope from 12 to 48 dB in 6 dB steps: q = 0.7071
    // gives -3.01 dB and q = 4 gives +12.04 dB.
    for (int type : { 3, 4 })
        for (double slope = 12.0; slope <= 48.0; slope += 6.0)
            for (double q : { 0.5, 0.7071067811865476, 1.0, 4.0, 12.0 })
                for (double f : { 40.0, 1000.0, 12000.0 })
                {
                    SCOPED_TRACE ("type " + std::to_string (type) + " slope " + std::to_string (slope) + " q "
                                  + std::to_string (q) + " f " + std::to_string (f));
                    const auto list = design (makeBand (type, f, 0.0, q, slope));
                    EXPECT_NEAR (magnitudeDb (list, f), toDb (q), 1e-6);
                }
    // The plain Butterworth corner.
    EXPECT_NEAR (magnitudeDb (design (makeBand (3, 500.0, 0.0, 0.7071, 48.0)), 500.0), -3.01, 0.01);
}

TEST (BandDesign, CutsFallAtTheirSlopeFarFromTheCorner)
{
    // One octave further out each order adds about 6 dB of attenuation.
    for (double slope : { 12.0, 24.0, 48.0 })
    {
        SCOPED_TRACE (slope);
        // Type 3 removes lows: 250 Hz must sit slope dB below 500 Hz, one octave up, while 12 kHz
        // passes at 0 dB.
        const auto low = design (makeBand (3, 2000.0, 0.0, 0.7071, slope));
        EXPECT_NEAR (magnitudeDb (low, 250.0) - magnitudeDb (low, 500.0), -slope, 0.5);
        EXPECT_NEAR (magnitudeDb (low, 12000.0), 0.0, 0.05);
        // Type 4 removes highs: the same octave check from 800 to 1600 Hz, with 10 Hz passing
        // untouched.
        const auto high = design (makeBand (4, 100.0, 0.0, 0.7071, slope));
        EXPECT_NEAR (magnitudeDb (high, 1600.0) - magnitudeDb (high, 800.0), -slope, 0.5);
        EXPECT_NEAR (magnitudeDb (high, 10.0), 0.0, 0.05);
    }
}

TEST (BandDesign, CutSectionQsForEachOrder)
{
    std::array<double, 8> qs {};
    bool firstOrder = true;

    // Order 8 with the Butterworth Q returns four second-order sections carrying the standard
    // Butterworth Qs and clears the first-order flag.
    ASSERT_EQ (cutSectionQs (8, 0.7071067811865476, qs, firstOrder), 4);
    EXPECT_FALSE (firstOrder);
    const double expected[] = { 0.5098, 0.6013, 0.9000, 2.5629 };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (qs[size_t (i)], expected[i], 5e-5) << i;

    // The flag is an output: order 3 sets it and leaves one second-order section of Q 1.
    ASSERT_EQ (cutSectionQs (3, 0.7071067811865476, qs, firstOrder), 1);
    EXPECT_TRUE (firstOrder);
    EXPECT_NEAR (qs[0], 1.0, 1e-12);

    ASSERT_EQ (cutSectionQs (2, 2.0, qs, firstOrder), 1);
    EXPECT_NEAR (qs[0], 2.0, 1e-12); // the band's Q sits on the most resonant section

    EXPECT_EQ (cutSectionQs (1, 0.7071, qs, firstOrder), 0);

    // 12 dB/oct is one high-pass section; 18 adds a first-order section in front; 48 is four.
    EXPECT_EQ (design (makeBand (3, 100.0, 0.0, 0.7071, 12.0)).count, 1);
    // Slope 18 is order 3: the first-order section comes first, its a2 and b2 exactly zero,
    // followed by one biquad.
    const auto third = design (makeBand (3, 100.0, 0.0, 0.7071, 18.0));
    ASSERT_EQ (third.count, 2);
    EXPECT_EQ (third.sections[0].a2, 0.0);
    EXPECT_EQ (third.sections[0].b2, 0.0);
    // 48 dB/oct is order 8, the four sections whose Qs are checked above.
    EXPECT_EQ (design (makeBand (4, 100.0, 0.0, 0.7071, 48.0)).count, 4);
    EXPECT_EQ (design (makeBand (4, 100.0, 0.0, 0.7071, 15.0)).count, 2); // 2.5 rounds away from zero
}

TEST (BandDesign, ShelvesReachHalfTheirGainAtTheirFrequencyAndAllOfItAtTheFarEnd)
{
    for (double f : { 50.0, 200.0, 1000.0, 2000.0 })
        for (double gain : { -24.0, -12.0, -3.0, 3.0, 12.0, 24.0 })
        {
            SCOPED_TRACE ("f " + std::to_string (f) + " gain " + std::to_string (gain));
            // Shelves reach half their dB gain at the given frequency within 0.05 dB; the low
            // shelf holds the full gain at DC and none near Nyquist, the high shelf the reverse.
            const auto low = design (makeBand (1, f, gain, 0.7071));
            EXPECT_NEAR (magnitudeDb (low, f), gain / 2.0, 0.05);
            EXPECT_NEAR (magnitudeDb (low, 0.0), gain, 1e-6);
            EXPECT_NEAR (magnitudeDb (low, 23990.0), 0.0, 0.05);

            const auto high = design (makeBand (2, f, gain, 0.7071));
            EXPECT_NEAR (magnitudeDb (high, f), gain / 2.0, 0.05);
            EXPECT_NEAR (magnitudeDb (high, kFs / 2.0), gain, 0.02);
            EXPECT_NEAR (magnitudeDb (high, 0.0), 0.0, 1e-6);
        }
}

TEST (BandDesign, ShelfAtZeroDbIsTheIdentitySection)
{
    for (int type : { 1, 2 })
        for (double f : { 20.0, 1000.0, 20000.0 })
        {
            // A 0 dB shelf collapses to the exact identity section, so its coefficients can be
            // compared with ==.
            const auto list = design (makeBand (type, f, 0.0, 0.7071));
            ASSERT_EQ (list.count, 1);
            const auto& s = list.sections[0];
            EXPECT_EQ (s.b0, 1.0);
            EXPECT_EQ (s.b1, 0.0);
            EXPECT_EQ (s.b2, 0.0);
            EXPECT_EQ (s.a1, 0.0);
            EXPECT_EQ (s.a2, 0.0);
        }
}

TEST (BandDesign, NotchRemovesItsFrequencyOnly)
{
    // The notch ignores its 12 dB gain: 3000 Hz falls below 1e-9 in magnitude while DC, 20 Hz and
    // 23990 Hz stay at 0 dB.
    const auto list = design (makeBand (5, 3000.0, 12.0, 4.0));
    EXPECT_LT (std::abs (responseAt (list, 3000.0, kFs)), 1e-9);
    EXPECT_NEAR (magnitudeDb (list, 0.0), 0.0, 1e-9);
    EXPECT_NEAR (magnitudeDb (list, 20.0), 0.0, 1e-3);
    EXPECT_NEAR (magnitudeDb (list, 23990.0), 0.0, 1e-3);
}

TEST (BandDesign, ClampsFrequencyQSlopeAndGain)
{
    struct Case
    {
        const char* name;
        EqBandSettings band, same;
        double fs, scale, sameScale;
    };
    // Each case designs two bands that must produce identical coefficients. The limits shown are
    // frequency from 10 Hz to 0.475 fs (30000 Hz at 48 kHz becomes 22800), Q 0.025 to 40, slope 12
    // to 96, gain ±30 dB and gain scale at most 2. So 6 dB at scale 3 equals 12 dB at scale 1, and
    // 40 dB at scale 0.5 gives 30 * 0.5 = 15 dB.
    const Case cases[] = {
        { "30 kHz at 48 kHz sits at 0.475 fs", makeBand (0, 30000.0, 6.0, 1.0), makeBand (0, 22800.0, 6.0, 1.0), 48000.0, 1.0, 1.0 },
        { "44.1 kHz limit", makeBand (2, 40000.0, 6.0, 1.0), makeBand (2, 0.475 * 44100.0, 6.0, 1.0), 44100.0, 1.0, 1.0 },
        { "5 Hz sits at 10 Hz", makeBand (3, 5.0, 0.0, 0.7071, 24.0), makeBand (3, 10.0, 0.0, 0.7071, 24.0), 48000.0, 1.0, 1.0 },
        { "Q above 40", makeBand (0, 1000.0, 6.0, 100.0), makeBand (0, 1000.0, 6.0, 40.0), 48000.0, 1.0, 1.0 },
        { "Q below 0.025", makeBand (5, 1000.0, 0.0, 0.001), makeBand (5, 1000.0, 0.0, 0.025), 48000.0, 1.0, 1.0 },
        { "slope above 96", makeBand (4, 1000.0, 0.0, 0.7071, 200.0), makeBand (4, 1000.0, 0.0, 0.7071, 96.0), 48000.0, 1.0, 1.0 },
        { "slope below 12", makeBand (4, 1000.0, 0.0, 0.7071, 6.0), makeBand (4, 1000.0, 0.0, 0.7071, 12.0), 48000.0, 1.0, 1.0 },
        { "gain above 30", makeBand (0, 1000.0, 45.0, 1.0), makeBand (0, 1000.0, 30.0, 1.0), 48000.0, 1.0, 1.0 },
        { "gain below -30", makeBand (1, 1000.0, -45.0, 1.0), makeBand (1, 1000.0, -30.0, 1.0), 48000.0, 1.0, 1.0 },
        { "gain scale 3 acts as 2", makeBand (0, 1000.0, 6.0, 1.0), makeBand (0, 1000.0, 12.0, 1.0), 48000.0, 3.0, 1.0 },
        { "gain scale applies after the gain clamp", makeBand (0, 1000.0, 40.0, 1.0), makeBand (0, 1000.0, 30.0, 1.0), 48000.0, 0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SectionList a, b;
        designBand (c.band, c.fs, c.scale, a);
        designBand (c.same, c.fs, c.sameScale, b);
        EXPECT_TRUE (sameSections (a, b));
    }
    // A 200 dB slope clamps to 96, order 16, which is eight sections.
    EXPECT_EQ (design (makeBand (4, 1000.0, 0.0, 0.7071, 200.0)).count, 8);
}

TEST (BandDesign, NegativeGainScaleFlattensBellsAndShelves)
{
    for (int type : { 0, 1, 2 })
    {
        // A scale of -1 on a 12 dB gain must leave bells and both shelves flat within 1e-9 dB at
        // low, centre and high probes.
        const auto list = design (makeBand (type, 1000.0, 12.0, 1.0), kFs, -1.0);
        for (double f : { 20.0, 1000.0, 15000.0 })
            EXPECT_NEAR (magnitudeDb (list, f), 0.0, 1e-9) << type << " at " << f;
    }
}

TEST (BandDesign, ResponseOfAnEmptyListIsOneAndABrokenSectionIsNaN)
{
    SectionList empty;
    EXPECT_EQ (responseAt (empty, 1234.0, kFs), std::complex<double> (1.0, 0.0));

    SectionList broken;
    broken.count = 1;
    broken.sections[0].a1 = std::numeric_limits<double>::quiet_NaN();
    const auto r = responseAt (broken, 1000.0, kFs);
    EXPECT_TRUE (std::isnan (r.real()) && std::isnan (r.imag()));

    // Unknown types are a unity filter; a NaN frequency never becomes a plausible design.
    EXPECT_EQ (design (makeBand (9, 1000.0, 6.0, 1.0)).count, 0);
    const auto nanBand = design (makeBand (0, std::numeric_limits<double>::quiet_NaN(), 6.0, 1.0));
    // A NaN frequency yields a non-finite first section rather than a clamped frequency, so the
    // design can be refused.
    EXPECT_FALSE (std::isfinite (nanBand.sections[0].a1));
}

TEST (BandDesign, RenderedSinesAt48kHzMatchTheDrawnResponse)
{
    struct Case
    {
        EqBandSettings band;
        double probeHz;
    };
    // The cases include off-centre probes, an 18 dB cut led by a first-order section and a high-Q
    // cut corner, each checked against responseAt to 0.01 dB.
    const Case cases[] = {
        { makeBand (0, 1000.0, 12.0, 2.0), 1000.0 },     { makeBand (0, 1000.0, -9.0, 0.7071), 2000.0 },
        { makeBand (0, 10000.0, 6.0, 1.0), 10000.0 },    { makeBand (1, 300.0, 9.0, 0.7071), 300.0 },
        { makeBand (1, 300.0, 9.0, 0.7071), 80.0 },      { makeBand (2, 4000.0, -6.0, 0.7071), 4000.0 },
        { makeBand (2, 4000.0, -6.0, 0.7071), 16000.0 }, { makeBand (3, 200.0, 0.0, 0.7071, 48.0), 200.0 },
        { makeBand (3, 200.0, 0.0, 2.0, 18.0), 200.0 },  { makeBand (3, 400.0, 0.0, 0.7071, 24.0), 200.0 },
        { makeBand (4, 5000.0, 0.0, 0.7071, 12.0), 5000.0 }, { makeBand (4, 5000.0, 0.0, 0.7071, 36.0), 8000.0 },
        { makeBand (5, 1500.0, 0.0, 2.0), 1000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + std::to_string (c.band.type) + " at " + std::to_string (c.probeHz));
        const double expected = magnitudeDb (design (c.band), c.probeHz);
        EXPECT_NEAR (renderedGainDb (c.band, c.probeHz), expected, 0.01);
    }
}

TEST (BandDesign, EveryLegalSettingIsRealisableAtEveryRate)
{
    // The parameters' whole ranges, ends included, as the processor turns them into settings.
    std::vector<double> frequencies;
    // Frequencies run from 10 Hz in sixth-octave steps (70 values) plus 30000, Q from 0.025 in
    // half-octave steps (22 values) plus 40, and gains from -30 to 30 in 3 dB steps (21 values).
    for (double f = 10.0; f < 30000.0; f *= std::pow (2.0, 1.0 / 6.0))
        frequencies.push_back (f);
    frequencies.push_back (30000.0);
    std::vector<double> qs;
    for (double q = 0.025; q < 40.0; q *= std::sqrt (2.0))
        qs.push_back (q);
    qs.push_back (40.0);
    std::vector<double> gains;
    for (double g = -30.0; g <= 30.0; g += 3.0)
        gains.push_back (g);

    // Per rate that is 3*71*23*21 bells and shelves, 2*71*23*7 cuts and 71*23 notches, 127,374
    // designs; four rates give 509,496.
    long designs = 0;
    double closest = 1.0;
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int type = 0; type <= 5; ++type)
            for (double f : frequencies)
                for (double q : qs)
                    for (double gain : type <= 2 ? gains : std::vector<double> { 0.0 })
                        for (double slope : type == 3 || type == 4 ? std::vector<double> { 12, 18, 24, 30, 36, 42, 48 }
                                                                   : std::vector<double> { 12 })
                        {
                            const auto list = design (fromValues (type, f, gain, q, slope), fs);
                            ++designs;
                            // closest tracks the smallest gap between any pole and the unit circle
                            // over all designs.
                            closest = std::min (closest, 1.0 - largestPoleRadius (list));
                            if (! isRealisable (list))
                                FAIL() << "refused: fs " << fs << " type " << type << " f " << f << " gain " << gain
                                       << " q " << q << " slope " << slope;
                        }
    EXPECT_GT (designs, 400000);
    // Far nearer the circle than the old 0.9999 limit, still clearly inside it.
    EXPECT_LT (closest, 1.0e-5);
    EXPECT_GT (closest, 1.0e-7);
}

TEST (BandDesign, RealisableMeansFiniteAndInsideTheUnitCircle)
{
    BiquadSection s;
    EXPECT_TRUE (isRealisableSection (s));
    // z^2 - 1.998 z + 0.999 has a negative discriminant, so the pair lies at radius sqrt(0.999) ≈
    // 0.9995.
    s.a1 = -1.998;
    s.a2 = 0.999;
    EXPECT_TRUE (isRealisableSection (s)); // a pole pair near z = 1, inside
    // With a1 = -1.999 the discriminant is 0.000001, so the real roots are (1.999 ± 0.001) / 2,
    // that is 1.0 and 0.999.
    s.a1 = -1.999;
    EXPECT_FALSE (isRealisableSection (s)); // one pole at z = 1
    s.a1 = -2.0;
    s.a2 = 1.0;
    EXPECT_FALSE (isRealisableSection (s)); // on the circle
    // z^2 + 0.5 z - 1.2 has roots near 0.874 and -1.374, and the second lies outside.
    s.a1 = 0.5;
    s.a2 = -1.2;
    EXPECT_FALSE (isRealisableSection (s)); // a real pole outside
    s = {};
    s.b1 = std::numeric_limits<double>::infinity();
    EXPECT_FALSE (isRealisableSection (s));

    SectionList list;
    EXPECT_TRUE (isRealisable (list));
    list.count = 2;
    // One bad section refuses the whole list.
    list.sections[1].a2 = 1.0;
    EXPECT_FALSE (isRealisable (list));
    list.count = 33;
    EXPECT_FALSE (isRealisable (list));
}

TEST (BandDesign, SettingsNearTheUnitCircleAreHeardAsDrawn)
{
    // Settings the equaliser used to refuse (poles beyond radius 0.9999) while the curve showed
    // them; the band engine now plays each as its response says.
    struct Case
    {
        double fs;
        EqBandSettings band;
        double probeHz;
    };
    const Case cases[] = {
        { 48000.0, fromValues (0, 20.0, -30.0, 0.71), 20.0 },
        { 48000.0, fromValues (0, 60.0, 6.0, 40.0), 60.0 },
        { 48000.0, fromValues (3, 200.0, 0.0, 40.0, 48.0), 200.0 },
        { 44100.0, fromValues (5, 30.0, 0.0, 40.0), 31.0 },
        { 96000.0, fromValues (0, 15.0, 30.0, 40.0), 15.0 },
        { 192000.0, fromValues (3, 10.0, 0.0, 0.71, 36.0), 20.0 },
        { 192000.0, fromValues (3, 14.0, 0.0, 0.7071, 48.0), 14.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("fs " + std::to_string (c.fs) + " type " + std::to_string (c.band.type) + " at "
                      + std::to_string (c.probeHz));
        const auto list = design (c.band, c.fs);
        const double radius = largestPoleRadius (list);
        // Each case must really have a pole at radius 0.9999 or more, or the test would not reach
        // the near-circle region.
        ASSERT_GE (radius, 0.9999);
        // Ten time constants of the slowest pole for the transient to die, then the window.
        const int length = int (10.0 / (1.0 - radius)) + int (c.fs / 5) * 2;
        EXPECT_NEAR (renderedGainDb (c.band, c.probeHz, c.fs, length), magnitudeDb (list, c.probeHz, c.fs), 0.02);
    }
}
