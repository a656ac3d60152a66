/*
 * Turns the raw parameter values of the parameter state into the engine settings and post-EQ
 * settings a block uses. lookUp resolves each needed id to its atomic value once. makeEngineParams
 * and makePostEqParams read those atomics relaxed and build the records. BlockSettingsCache sits
 * in front of them: it listens to the same ids, compares the raw floats, and rebuilds only the
 * engine record or the bands whose values changed. makeToneBand builds one band from a fixed table
 * row passed through the band parameters' ranges.
 */
#include "plugin/BlockSettings.h"

#include "design/PositionMaps.h"
#include "design/CaseDef.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv::room
{
namespace
{
double read (const std::atomic<float>* value) noexcept
{
    return static_cast<double> (value->load (std::memory_order_relaxed));
}

// Nearest integer with ties to even, as the choice parameters round.
std::int32_t nearestInt (double v) noexcept
{
    // Non-finite input gives 0; the clamp keeps the cast within int32. Ties round to even under
    // the default rounding mode: 2.5 gives 2, 3.5 gives 4.
    if (! std::isfinite (v))
        return 0;
    return static_cast<std::int32_t> (std::nearbyint (std::clamp (v, -1.0e6, 1.0e6)));
}
} // namespace

BlockSettingsSource BlockSettingsSource::lookUp (juce::AudioProcessorValueTreeState& state)
{
    const auto find = [&state] (const juce::String& id) -> const std::atomic<float>* {
        auto* value = state.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };

    BlockSettingsSource source;
    // Room values follow kRoomParamIds order, and band fields follow kBandFields order;
    // makePostEqBand and update index the arrays by these orders.
    for (size_t i = 0; i < kRoomParamIds.size(); ++i)
        source.room[i] = find (kRoomParamIds[i]);
    source.predelaySync = find (ids::kPredelaySync);
    source.predelayNote = find (ids::kPredelayNote);
    for (int band = 1; band <= kNumPostEqBands; ++band)
        for (size_t field = 0; field < kBandFields.size(); ++field)
            source.bands[(size_t) band - 1][field] = find (bandParamId (band, kBandFields[field]));
    return source;
}

double effectivePredelayMs (const BlockSettingsSource& source, double tempoBpm) noexcept
{
    if (read (source.predelaySync) >= 0.5)
    {
        // The rounded note index is clamped into the table, so an out-of-range value picks the
        // first or last note.
        const auto index = std::clamp (nearestInt (read (source.predelayNote)), 0, (int) kNoteBeats.size() - 1);
        // Example: one beat at 120 bpm is 500 ms, clamped to 250. A positive beat count with tempo
        // 0 divides to infinity and also clamps to 250.
        return std::clamp (kNoteBeats[(size_t) index] * 60000.0 / tempoBpm, 0.0, 250.0);
    }
    return read (source.room[roomIndex::kPredelayMs]);
}

EngineParams makeEngineParams (const BlockSettingsSource& source, double tempoBpm, bool inputMono, bool outputMono) noexcept
{
    namespace design = qv::rvb::room::design;
    const auto value = [&source] (int index) { return read (source.room[(size_t) index]); };
    using namespace roomIndex;

    EngineParams p;
    p.widthM = value (kWidthM);
    p.depthM = value (kDepthM);
    p.heightM = value (kHeightM);
    p.decayS = value (kDecayS);
    p.lowDecayX = value (kLowDecayX);
    p.surface = nearestInt (value (kSurfaces));
    p.diffusionPct = value (kDiffusionPct);
    p.predelayMs = effectivePredelayMs (source, tempoBpm);
    p.sourceX = design::positionToUnitX (value (kSourceXM), p.widthM);
    p.sourceY = design::positionToUnitY (value (kSourceYM), p.depthM);
    p.sourceZ = design::positionToUnitZ (value (kSourceHeightM), p.heightM);
    p.sourceWidthM = value (kSourceWidthM);
    p.listenerX = design::positionToUnitX (value (kListenerXM), p.widthM);
    p.listenerY = design::positionToUnitY (value (kListenerYM), p.depthM);
    p.listenerZ = design::positionToUnitZ (value (kListenerHeightM), p.heightM);
    p.mic = nearestInt (value (kListenerMic));
    p.distanceLaw = nearestInt (value (kDistanceLaw));
    p.inputMono = inputMono;
    p.outputMono = outputMono;

    p.earlyLateDb = value (kEarlyLateDb);
    p.stereoPct = value (kStereoPct);
    // directDb is read once, so directDb and directOff always agree.
    const float directDb = source.room[kDirectDb]->load (std::memory_order_relaxed);
    p.directDb = static_cast<double> (directDb);
    p.mixPct = value (kMixPct);
    p.outputDb = value (kOutputDb);
    // Compared in single precision: -59.95 itself switches the direct path off.
    p.directOff = directDb <= -59.95f;
    p.bypass = value (kBypass) >= 0.5;
    p.eqOn = value (kPostEqOn) >= 0.5;
    return design::cp::quantiseEngineParams (p);
}

namespace
{
EqBandSettings makePostEqBand (const BlockSettingsSource& source, size_t band) noexcept
{
    const auto& v = source.bands[band];
    EqBandValues values;
    // Indices 0..6 follow kBandFields; update assumes seven fields per band.
    values.on = read (v[0]);
    values.type = read (v[1]);
    values.frequencyHz = read (v[2]);
    values.gainDb = read (v[3]);
    values.q = read (v[4]);
    values.slopeDb = read (v[5]);
    values.bypass = read (v[6]);
    return makeEqBandSettings (values);
}
} // namespace

PostEqParams makePostEqParams (const BlockSettingsSource& source) noexcept
{
    PostEqParams params;
    for (size_t band = 0; band < params.bands.size(); ++band)
        params.bands[band] = makePostEqBand (source, band);
    return params;
}

namespace
{
// Every parameter id the builders read.
template <typename Visit>
void forEachSettingsId (Visit&& visit)
{
    // These are the same ids lookUp resolves, so the listeners added and removed match the values
    // read.
    for (const auto& id : kRoomParamIds)
        visit (juce::String (id));
    visit (juce::String (ids::kPredelaySync));
    visit (juce::String (ids::kPredelayNote));
    for (int band = 1; band <= kNumPostEqBands; ++band)
        for (const auto& field : kBandFields)
            visit (bandParamId (band, field));
}
} // namespace

BlockSettingsCache::~BlockSettingsCache()
{
    // Listeners are removed only if listenTo ran.
    if (listened != nullptr)
        forEachSettingsId ([this] (const juce::String& id) { listened->removeParameterListener (id, this); });
}

void BlockSettingsCache::listenTo (juce::AudioProcessorValueTreeState& state)
{
    jassert (listened == nullptr);
    listened = &state;
    forEachSettingsId ([this] (const juce::String& id) { listened->addParameterListener (id, this); });
    // Raising the flag makes the first update build even without any value change.
    changed.store (true, std::memory_order_release);
}

void BlockSettingsCache::update (const BlockSettingsSource& source, double tempoBpm, bool inputMono, bool outputMono) noexcept
{
    // The tempo is compared bitwise, so a repeated NaN counts as unchanged while 0 and −0 differ.
    const bool sameContext = std::memcmp (&tempoBpm, &tempo, sizeof (tempo)) == 0 && inputMono == inMono
                             && outputMono == outMono;
    // A listened value that changes after this exchange raises the flag again for the next block.
    if (listened != nullptr && built && ! changed.exchange (false, std::memory_order_acquire) && sameContext)
        return;
    std::array<float, kRawCount> now;
    std::size_t k = 0;
    for (const auto* value : source.room)
        now[k++] = value->load (std::memory_order_relaxed);
    for (const auto& band : source.bands)
        for (const auto* value : band)
            now[k++] = value->load (std::memory_order_relaxed);
    now[k++] = source.predelaySync->load (std::memory_order_relaxed);
    now[k++] = source.predelayNote->load (std::memory_order_relaxed);
    // Without listening, every call reads all values and falls back to this bitwise comparison.
    if (built && std::memcmp (now.data(), raw.data(), sizeof (raw)) == 0 && sameContext)
        return;
    // Only what changed is built again: the engine record when a room value, the predelay sync,
    // the tempo or a mono flag changed, and each band whose values changed (a room automation
    // builds no band, a band automation no room). A value that changes while the settings are
    // built is seen again, changed, next block.
    constexpr std::size_t kRoomCount = roomIndex::kCount;
    // The layout of now is room values, then seven floats per band, then predelay sync and note;
    // band index 1 occupies kRoomCount + 7 up to kRoomCount + 14.
    constexpr std::size_t kBandsEnd = kRoomCount + kNumPostEqBands * 7;
    const auto differ = [&now, this] (std::size_t from, std::size_t to) {
        return std::memcmp (now.data() + from, raw.data() + from, sizeof (float) * (to - from)) != 0;
    };
    // The tail range holds the predelay sync and note, so either one rebuilds the engine record.
    const bool engineChanged = ! built || differ (0, kRoomCount) || differ (kBandsEnd, kRawCount) || ! sameContext;
    if (engineChanged)
        engineParams = makeEngineParams (source, tempoBpm, inputMono, outputMono);
    for (std::size_t band = 0; band < kNumPostEqBands; ++band)
        if (! built || differ (kRoomCount + band * 7, kRoomCount + band * 7 + 7))
            postEqParams.bands[band] = makePostEqBand (source, band);
    raw = now;
    tempo = tempoBpm;
    inMono = inputMono;
    outMono = outputMono;
    built = true;
    // The version rises on every rebuild, letting readers notice a new build.
    ++builtVersion;
}

EqBandSettings makeToneBand (juce::AudioProcessorValueTreeState& state, int toneBand)
{
    // Out-of-range band numbers are clamped to bands 1..3.
    const int band = std::clamp (toneBand, 1, 3);
    const auto& row = kLegacyToneBands[(size_t) band - 1];

    // Normalise with the parameter, clamp, map back through its range without snapping.
    const auto throughRange = [&state, band] (const char* field, float plain) -> double {
        auto* parameter = state.getParameter (bandParamId (band, field));
        jassert (parameter != nullptr);
        if (parameter == nullptr)
            return plain;
        // Clamping in normalised form keeps the result inside the parameter's range: a table value
        // above the parameter's maximum comes back as that maximum.
        const float t = std::clamp (parameter->convertTo0to1 (plain), 0.0f, 1.0f);
        return static_cast<double> (parameter->getNormalisableRange().convertFrom0to1 (t));
    };

    EqBandValues values;
    values.on = throughRange (ids::kBandOn, row.on ? 1.0f : 0.0f);
    values.type = throughRange (ids::kBandType, (float) row.type);
    values.frequencyHz = throughRange (ids::kBandFreqHz, row.frequencyHz);
    values.gainDb = throughRange (ids::kBandGainDb, row.gainDb);
    values.q = throughRange (ids::kBandQ, row.q);
    values.slopeDb = throughRange (ids::kBandSlopeDb, row.slopeDb);
    // The tone band is never bypassed, whatever the table holds.
    values.bypass = 0.0;
    return makeEqBandSettings (values);
}
} // namespace qv::room
