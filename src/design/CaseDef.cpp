/*
 * Turns room parameters and parameter indices into the solver's case. Decay time, volume and
 * surface map to classes and a material offset. Indices map to names through clamped tables. The
 * block-field builder converts its fields into Params and calls the Params builder, so the classes
 * are derived in one place. quantiseEngineParams rounds engine fields onto fixed decimal grids.
 */
#include "design/CaseDef.h"

#include <algorithm>
#include <cmath>

namespace qv::rvb::room::design::cp
{
namespace
{
// Index clamped to 0..N-1: with four names, -3 picks the first and 9 picks the last.
template <std::size_t N>
const char* pickName (const char* const (&names)[N], int index)
{
    return names[static_cast<std::size_t> (std::clamp (index, 0, static_cast<int> (N) - 1))];
}
} // namespace

const char* decayClassFor (double decayS)
{
    if (decayS < 0.5)
        return "short";
    if (decayS < 2.0)
        return "mid";
    return "long";
}

const char* sizeClassFor (double volumeM3)
{
    if (volumeM3 < 60.0)
        return "small";
    if (volumeM3 < 600.0)
        return "medium";
    return "large";
}

double materialOffsetFor (const std::string& surface)
{
    if (surface == "masonry")
        return 0.15;
    if (surface == "treated")
        return -0.15;
    return 0.0;
}

const char* surfaceName (int index)
{
    static const char* const names[] { "timber", "plaster", "masonry", "treated" };
    return pickName (names, index);
}

const char* micName (int index)
{
    static const char* const names[] { "near", "coincident" };
    return pickName (names, index);
}

const char* distanceLawName (int index)
{
    static const char* const names[] { "physical", "gentle", "constant" };
    return pickName (names, index);
}

CaseDef makeCaseDef (const a1::Params& params, double lowDecayX)
{
    CaseDef c;
    c.kind = "plugin";
    c.name = "room";
    c.params = params;
    c.lowDecayX = lowDecayX;
    c.materialOffset = materialOffsetFor (params.surface);
    c.decayClass = decayClassFor (params.decayS);
    // The size class uses the volume depth * width * height; the default 7 * 6 * 3 = 126 m3 is
    // "medium".
    c.sizeClass = sizeClassFor (params.depthM * params.widthM * params.heightM);
    return c;
}

CaseDef makeCaseDef (const qv::room::DesignPart& e)
{
    a1::Params p;
    p.widthM = e.widthM;
    p.depthM = e.depthM;
    p.heightM = e.heightM;
    p.decayS = e.decayS;
    p.diffusionPct = e.diffusionPct;
    p.predelayMs = e.predelayMs;
    p.sourceX = e.sourceX;
    p.sourceY = e.sourceY;
    p.sourceZ = e.sourceZ;
    p.sourceWidthM = e.sourceWidthM;
    p.listenerX = e.listenerX;
    p.listenerY = e.listenerY;
    p.listenerZ = e.listenerZ;
    // The indices go through the clamped name tables, so any integer gives a valid name.
    p.surface = surfaceName (e.surface);
    p.mic = micName (e.mic);
    p.distanceLaw = distanceLawName (e.distanceLaw);
    p.sourceFormat = e.inputMono ? "mono" : "stereo";
    p.micFormat = e.outputMono ? "mono" : "stereo";
    // Delegates so that name, kind, classes and material offset are set the same way as for a
    // plugin case.
    return makeCaseDef (p, e.lowDecayX);
}

qv::room::EngineParams quantiseEngineParams (const qv::room::EngineParams& e)
{
    // std::round rounds halves away from zero. Example: 1.2345 with 1000 steps gives round(1234.5)
    // / 1000 = 1.235.
    auto q = [] (double x, double steps) { return std::round (x * steps) / steps; };
    qv::room::EngineParams r = e;
    for (double* v : { &r.widthM, &r.depthM, &r.heightM, &r.sourceWidthM, &r.predelayMs })
        *v = q (*v, 1000.0);
    for (double* v : { &r.decayS, &r.lowDecayX })
        *v = q (*v, 10000.0);
    for (double* v : { &r.sourceX, &r.sourceY, &r.sourceZ, &r.listenerX, &r.listenerY, &r.listenerZ })
        *v = q (*v, 100000.0);
    for (double* v : { &r.diffusionPct, &r.earlyLateDb, &r.stereoPct, &r.directDb, &r.mixPct, &r.outputDb })
        *v = q (*v, 100.0);
    return r;
}
} // namespace qv::rvb::room::design::cp
