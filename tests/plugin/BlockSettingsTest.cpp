/*
 * Checks that the per-block builders turn raw parameter values into engine and post-EQ records,
 * and that the cache hands out those same records. The fixture owns atomic floats for the 24 room
 * values, eight bands of seven fields, and the predelay sync and note. It points a
 * BlockSettingsSource at each one, so a test writes straight into an atomic and then calls
 * makeEngineParams, makePostEqParams or effectivePredelayMs. cacheIsCurrent compares a cache with
 * a fresh build. The listening test runs the same check against real parameters of a value tree
 * state, and the last test reads tone bands from that kind of state.
 */
#include "plugin/BlockSettings.h"
#include "plugin/ParameterLayout.h"
#include "support/StubProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace qv::room;

// Raw parameter values held by the test itself, so exact plain values (such as -59.95 dB) can be
// set without a trip through the normalised range.
class BlockSettingsTest : public ::testing::Test
{
protected:
    // Each raw slot is filled and the source is pointed at it. The source stores addresses, not
    // values, so a later write to room, bands, sync or note is what the next build reads.
    BlockSettingsTest()
    {
        // The loop indexes this list up to room.size(), so it must hold exactly 24 entries in
        // room-index order. Index 0 is the width, as the cache test's 9.5 m write shows.
        const float roomDefaults[] = { 6.0f, 7.0f, 3.0f, 0.8f, 1.0f, 0.0f, 40.0f, 0.0f, -0.324f, 5.676f, 1.5f, 1.0f,
                                       0.54f, 2.476f, 1.62f, 0.0f, 1.0f, 0.0f, 100.0f, -60.0f, 25.0f, 0.0f, 0.0f, 1.0f };
        for (size_t i = 0; i < room.size(); ++i)
        {
            room[i] = roomDefaults[i];
            source.room[i] = &room[i];
        }
        for (size_t b = 0; b < bands.size(); ++b)
        {
            const auto& d = kEqBandDefaults[b];
            // Band fields go in the order on, type, frequency, gain, Q, slope, then a seventh
            // field left at zero. setBand and the post-EQ test rely on these positions.
            const float values[] = { d.on ? 1.0f : 0.0f, (float) d.type, d.frequencyHz, d.gainDb, d.q, d.slopeDb, 0.0f };
            for (size_t f = 0; f < 7; ++f)
            {
                bands[b][f] = values[f];
                source.bands[b][f] = &bands[b][f];
            }
        }
        // Sync starts off (0) and the note starts at 3. The synced test shows that note 3 maps to
        // a sixteenth.
        source.predelaySync = &sync;
        source.predelayNote = &note;
    }

    // Writes type, gain, Q and slope only. The on flag (field 0) and frequency (field 2) keep
    // their values, so callers switch the band on themselves.
    void setBand (size_t band, float type, float gainDb, float q, float slope)
    {
        bands[band][1] = type;
        bands[band][3] = gainDb;
        bands[band][4] = q;
        bands[band][5] = slope;
    }

    std::array<std::atomic<float>, 24> room {};
    std::array<std::array<std::atomic<float>, 7>, 8> bands {};
    std::atomic<float> sync { 0.0f };
    std::atomic<float> note { 3.0f };
    BlockSettingsSource source;
};

TEST_F (BlockSettingsTest, DefaultsGiveTheDefaultRecord)
{
    // Tempo 120 with both mono flags off. With sync off, the tempo has no effect on the record.
    const auto p = makeEngineParams (source, 120.0, false, false);
    EXPECT_EQ (p.widthM, 6.0);
    EXPECT_EQ (p.depthM, 7.0);
    EXPECT_EQ (p.heightM, 3.0);
    EXPECT_EQ (p.decayS, 0.8);
    EXPECT_EQ (p.distanceLaw, 1);
    // The default source and listener positions map to the design defaults.
    EXPECT_DOUBLE_EQ (p.sourceX, 0.44);
    EXPECT_DOUBLE_EQ (p.sourceY, 0.16);
    EXPECT_DOUBLE_EQ (p.sourceZ, 0.5);
    EXPECT_DOUBLE_EQ (p.listenerX, 0.6);
    EXPECT_DOUBLE_EQ (p.listenerY, 0.66);
    EXPECT_DOUBLE_EQ (p.listenerZ, 0.55);
    EXPECT_TRUE (p.directOff);
    EXPECT_FALSE (p.bypass);
    EXPECT_TRUE (p.eqOn);
    EXPECT_EQ (p.mixPct, 25.0);
}

// At 120 BPM a quarter note is 500 ms, so 1/16 is 125 ms and 1/64 is 31.25 ms. At 40 BPM an eighth
// is 750 ms, which is clamped to 250 ms. The triplet 1/16T is 125 × 2/3 = 83.333… ms, and the 1e-9
// tolerance means the builder must round it to 83.333.
TEST_F (BlockSettingsTest, SyncedPredelayFollowsTheTempo)
{
    struct Case
    {
        float note;
        double tempoBpm;
        double expectedMs;
    };
    const Case cases[] = {
        { 3.0f, 120.0, 125.0 },  // 1/16
        { 0.0f, 120.0, 31.25 },  // 1/64
        { 6.0f, 40.0, 250.0 },   // 1/8 = 750 ms, clamped
        { 2.0f, 120.0, 83.333 }, // 1/16T, rounded to 0.001 ms
        { -3.0f, 120.0, 31.25 }, // below the list: first note
        { 9.0f, 240.0, 125.0 },  // above the list: last note
    };
    sync = 1.0f;
    // A plain predelay of 40 ms, which sync must override. It has to reappear once sync is off.
    room[roomIndex::kPredelayMs] = 40.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.note) + " at " + std::to_string (c.tempoBpm));
        note = c.note;
        EXPECT_NEAR (makeEngineParams (source, c.tempoBpm, false, false).predelayMs, c.expectedMs, 1e-9);
    }
    sync = 0.0f;
    // With sync off, the plain 40 ms passes through even at 40 BPM. effectivePredelayMs agrees
    // with the record's field.
    EXPECT_EQ (makeEngineParams (source, 40.0, false, false).predelayMs, 40.0);
    EXPECT_EQ (effectivePredelayMs (source, 40.0), 40.0);
}

// -59.95 dB still counts as direct off and -59.9 dB does not, so the cut-off lies between those
// two values.
TEST_F (BlockSettingsTest, DirectOffThreshold)
{
    const struct
    {
        float directDb;
        bool off;
    } cases[] = { { -60.0f, true }, { -59.95f, true }, { -59.9f, false }, { 0.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.directDb);
        room[roomIndex::kDirectDb] = c.directDb;
        EXPECT_EQ (makeEngineParams (source, 120.0, false, false).directOff, c.off);
    }
}

// The width is rounded to 0.001 m: 6.0004 reads as 6.0 and 6.0006 as 6.001. EXPECT_EQ on doubles
// requires the rounded value to equal the literal exactly.
TEST_F (BlockSettingsTest, RoundingKeepsJitterOutOfTheDesignPart)
{
    const auto a = makeEngineParams (source, 120.0, false, false);
    room[roomIndex::kWidthM] = 6.0004f;
    const auto b = makeEngineParams (source, 120.0, false, false);
    EXPECT_EQ (a.widthM, b.widthM);
    EXPECT_EQ (b.widthM, 6.0);
    room[roomIndex::kWidthM] = 6.0006f;
    EXPECT_EQ (makeEngineParams (source, 120.0, false, false).widthM, 6.001);

    const struct
    {
        int index;
        float value;
        // A pointer to member lets one loop check a different record field per row. The rows show
        // decay rounded to 4 decimals, diffusion and mix to 2, and source width to 3.
        double EngineParams::*field;
        double expected;
    } steps[] = { { roomIndex::kDecayS, 1.23456f, &EngineParams::decayS, 1.2346 },
                  { roomIndex::kDiffusionPct, 33.337f, &EngineParams::diffusionPct, 33.34 },
                  { roomIndex::kMixPct, 12.344f, &EngineParams::mixPct, 12.34 },
                  { roomIndex::kSourceWidthM, 1.23456f, &EngineParams::sourceWidthM, 1.235 } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.index);
        room[(size_t) s.index] = s.value;
        EXPECT_DOUBLE_EQ (makeEngineParams (source, 120.0, false, false).*s.field, s.expected);
    }
}

TEST_F (BlockSettingsTest, IndicesAndFlags)
{
    room[roomIndex::kSurfaces] = 2.0f;
    room[roomIndex::kListenerMic] = 1.0f;
    room[roomIndex::kDistanceLaw] = 0.0f;
    room[roomIndex::kBypass] = 1.0f;
    room[roomIndex::kPostEqOn] = 0.0f;
    // The third argument is the input mono flag and the fourth the output mono flag. The float
    // indices 2.0, 1.0 and 0.0 come out as the ints 2, 1 and 0.
    const auto p = makeEngineParams (source, 120.0, true, false);
    EXPECT_EQ (p.surface, 2);
    EXPECT_EQ (p.mic, 1);
    EXPECT_EQ (p.distanceLaw, 0);
    EXPECT_TRUE (p.bypass);
    EXPECT_FALSE (p.eqOn);
    EXPECT_TRUE (p.inputMono);
    EXPECT_FALSE (p.outputMono);
}

// For a bell (type 0), Q depends on gain, symmetrically in sign: 0.7071 becomes 0.99881 at 0 dB
// and 0.17762 at ±30 dB, and it is unchanged at 6 dB. Only types 3 and 4 keep a slope of their
// own; bells, notches and shelves report 12.
TEST_F (BlockSettingsTest, PostEqBandsFollowTheBandRule)
{
    struct Case
    {
        float type, gainDb, q, slope;
        int expectedType;
        double expectedQ, expectedSlope;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.7071f, 30.0f, 0, 0.99881, 12.0 },   // bell near 0 dB is narrower
        { 0.0f, 30.0f, 0.7071f, 12.0f, 0, 0.17762, 12.0 },  // wide at large gain
        { 0.0f, -30.0f, 0.7071f, 12.0f, 0, 0.17762, 12.0 },
        { 0.0f, 6.0f, 2.0f, 12.0f, 0, 2.0, 12.0 },          // unchanged at 6 dB
        { 0.0f, 0.0f, 40.0f, 12.0f, 0, 40.0, 12.0 },        // 56.5 clamped
        { 3.0f, 0.0f, 0.5f, 15.0f, 3, 0.5, 18.0 },          // cut slope snapped
        { 4.0f, 0.0f, 0.5f, 51.0f, 4, 0.5, 48.0 },
        { 5.0f, 4.0f, 3.0f, 36.0f, 5, 3.0, 12.0 },          // notch keeps 12
        { 1.0f, 4.0f, 0.71f, 24.0f, 1, 0.71, 12.0 },        // shelf keeps 12
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (i);
        // Cases are spread over the eight bands. The ninth case reuses band 0, and setBand
        // overwrites every field that case checks.
        const size_t band = i % 8;
        setBand (band, c.type, c.gainDb, c.q, c.slope);
        // setBand leaves the on flag alone, so each case switches its band on here.
        bands[band][0] = 1.0f;
        const auto s = makePostEqParams (source).bands[band];
        EXPECT_TRUE (s.on);
        EXPECT_FALSE (s.bypass);
        EXPECT_EQ (s.type, c.expectedType);
        EXPECT_NEAR (s.q, c.expectedQ, 1e-4);
        EXPECT_EQ (s.slopeDbPerOct, c.expectedSlope);
        // Every band reports shape 0.5 and mode 0 whatever the input.
        EXPECT_EQ (s.shape, 0.5);
        EXPECT_EQ (s.mode, 0);
    }
    // No case above writes a frequency, so band 8 still carries its default from kEqBandDefaults.
    EXPECT_EQ (makePostEqParams (source).bands[7].frequencyHz, 12000.0);
}

// The cache hands out what the builders would build, rebuilding on any change of a raw value, the
// tempo or a mono flag.
// The cache's records equal what the builders build from the source now, field by field.
bool cacheIsCurrent (const BlockSettingsCache& cache, const BlockSettingsSource& source, double tempo, bool inMono,
                     bool outMono)
{
    // Builds a fresh engine record from the source's current values. The cache must match it
    // exactly.
    const auto e = makeEngineParams (source, tempo, inMono, outMono);
    const auto& c = cache.engine();
    const double built[] { e.widthM, e.depthM, e.heightM, e.decayS, e.lowDecayX, e.diffusionPct, e.predelayMs,
                           e.sourceX, e.sourceY, e.sourceZ, e.sourceWidthM, e.listenerX, e.listenerY, e.listenerZ,
                           e.earlyLateDb, e.stereoPct, e.directDb, e.mixPct, e.outputDb };
    const double cached[] { c.widthM, c.depthM, c.heightM, c.decayS, c.lowDecayX, c.diffusionPct, c.predelayMs,
                            c.sourceX, c.sourceY, c.sourceZ, c.sourceWidthM, c.listenerX, c.listenerY, c.listenerZ,
                            c.earlyLateDb, c.stereoPct, c.directDb, c.mixPct, c.outputDb };
    // memcmp compares the doubles bit for bit, which is stricter than ==: 0.0 against -0.0 counts
    // as a mismatch. The ints and flags are compared with ==, and the post-EQ band arrays as whole
    // arrays.
    return std::memcmp (built, cached, sizeof (built)) == 0 && e.surface == c.surface && e.mic == c.mic
           && e.distanceLaw == c.distanceLaw && e.inputMono == c.inputMono && e.outputMono == c.outputMono
           && e.directOff == c.directOff && e.bypass == c.bypass && e.eqOn == c.eqOn
           && makePostEqParams (source).bands == cache.postEq().bands;
}

TEST_F (BlockSettingsTest, TheCacheGivesWhatTheBuildersGive)
{
    const auto same = [this] (const BlockSettingsCache& cache, double tempo, bool inMono, bool outMono) {
        return cacheIsCurrent (cache, source, tempo, inMono, outMono);
    };
    BlockSettingsCache cache;
    cache.update (source, 120.0, false, false);
    EXPECT_TRUE (same (cache, 120.0, false, false));

    // room[0] is the width, so the cached widthM must become 9.5.
    room[0] = 9.5f; // a room value
    cache.update (source, 120.0, false, false);
    EXPECT_EQ (cache.engine().widthM, 9.5);
    EXPECT_TRUE (same (cache, 120.0, false, false));

    bands[7][2] = 2500.0f; // a band value
    cache.update (source, 120.0, false, false);
    EXPECT_TRUE (same (cache, 120.0, false, false));

    sync = 1.0f; // the predelay follows the tempo from now on
    cache.update (source, 120.0, false, false);
    EXPECT_TRUE (same (cache, 120.0, false, false));
    // Only the tempo changes here. With sync on, the cache must rebuild: note 3 gives 125 ms at
    // 120 BPM and about 166.67 ms at 90 BPM, which the next check relies on.
    cache.update (source, 90.0, false, false);
    EXPECT_TRUE (same (cache, 90.0, false, false));
    EXPECT_NE (cache.engine().predelayMs, makeEngineParams (source, 120.0, false, false).predelayMs);

    // A mono flag alone must also reach the record, one flag at a time.
    cache.update (source, 90.0, true, false);
    EXPECT_TRUE (cache.engine().inputMono);
    cache.update (source, 90.0, true, true);
    EXPECT_TRUE (cache.engine().outputMono);
    EXPECT_TRUE (same (cache, 90.0, true, true));
}

// Listening to the parameters, the cache reads the raw values again only after a change: a change
// of any parameter the settings are built from, through the parameter as a host or the editor
// makes it, is in the next block's settings; so are a new tempo and new mono flags.
TEST (BlockSettingsListening, EveryParameterChangeReachesTheNextBlock)
{
    // Real parameters this time. The source is looked up from the state, and listenTo lets the
    // cache learn of changes instead of rereading every value.
    qv::testing::StubProcessor processor;
    juce::AudioProcessorValueTreeState state (processor, nullptr, "PARAMETERS", createParameterLayout());
    const auto source = BlockSettingsSource::lookUp (state);
    BlockSettingsCache cache;
    cache.listenTo (state);
    cache.update (source, 120.0, false, false);
    ASSERT_TRUE (cacheIsCurrent (cache, source, 120.0, false, false));

    // Every id the builders read: the room ids, predelay sync and note, and each field of each
    // band, with bands numbered from 1.
    std::vector<juce::String> idsRead (kRoomParamIds.begin(), kRoomParamIds.end());
    idsRead.push_back (ids::kPredelaySync);
    idsRead.push_back (ids::kPredelayNote);
    for (int band = 1; band <= kNumPostEqBands; ++band)
        for (const auto* field : kBandFields)
            idsRead.push_back (bandParamId (band, field));
    for (const auto& id : idsRead)
    {
        SCOPED_TRACE (id);
        auto* parameter = state.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        const auto version = cache.version();
        // Jumping to the far side of 0.5 changes every parameter, whatever its current value,
        // including on/off and choice parameters.
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.93f : 0.07f);
        cache.update (source, 120.0, false, false);
        EXPECT_TRUE (cacheIsCurrent (cache, source, 120.0, false, false));
        // The engine takes new settings only under a new version; a block without changes keeps it.
        EXPECT_GT (cache.version(), version);
        const auto changed = cache.version();
        // A second update with no change must leave the version alone.
        cache.update (source, 120.0, false, false);
        EXPECT_EQ (cache.version(), changed);
    }

    // Sync was switched on during the loop, so the note now drives the predelay and the tempo
    // change below must move it.
    state.getParameter (ids::kPredelayNote)->setValueNotifyingHost (0.0f); // 1/64, synced by now
    cache.update (source, 120.0, false, false);
    const double at120 = cache.engine().predelayMs;
    cache.update (source, 90.0, false, false);
    EXPECT_NE (cache.engine().predelayMs, at120);
    EXPECT_TRUE (cacheIsCurrent (cache, source, 90.0, false, false));
    const auto version = cache.version();
    // Changing only the mono flags must still raise the version.
    cache.update (source, 90.0, true, true);
    EXPECT_TRUE (cacheIsCurrent (cache, source, 90.0, true, true));
    EXPECT_GT (cache.version(), version);
}

// makeToneBand reads band settings straight from a state built from the parameter layout. Band 2's
// Q is 1.087 × 10^(3.5/40) ≈ 1.087 × 1.2232 ≈ 1.3296, and every band reports slope 12.
TEST (ToneBands, LegacyRowsThroughTheBandRanges)
{
    qv::testing::StubProcessor processor;
    juce::AudioProcessorValueTreeState state (processor, nullptr, "PARAMETERS", createParameterLayout());

    const struct
    {
        int toneBand;
        int type;
        double frequencyHz, gainDb, q;
    } cases[] = {
        { 1, 3, 139.1, 0.0, 0.685 },
        { 2, 0, 327.1, -2.5, 1.087 * std::pow (10.0, 3.5 / 40.0) },
        { 3, 2, 7575.3, -3.14, 0.71 },
        { 0, 3, 139.1, 0.0, 0.685 }, // clamped to band 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.toneBand);
        const auto band = makeToneBand (state, c.toneBand);
        EXPECT_TRUE (band.on);
        EXPECT_FALSE (band.bypass);
        EXPECT_EQ (band.type, c.type);
        EXPECT_NEAR (band.frequencyHz, c.frequencyHz, 0.01);
        EXPECT_NEAR (band.gainDb, c.gainDb, 1e-4);
        EXPECT_NEAR (band.q, c.q, 1e-4);
        EXPECT_EQ (band.slopeDbPerOct, 12.0);
    }
}
} // namespace
