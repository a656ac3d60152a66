/*
 * Predicts seven octave level corrections in dB, each a dot product of a nine-element feature
 * vector with one row of a fixed coefficient matrix. caseFeatures effect-codes four three-class
 * properties of the case behind a constant term. caseModelDb picks one of two matrices by exact
 * sample rate, and makeS1Opts bundles the result with the cache and tap-weight pointers.
 */
#include "design/CaseModel.h"

#include "design/CaseDef.h"

namespace qv::rvb::room::design::cp
{
// Rows are octaves from 125 Hz to 8 kHz and columns are the nine features. The first matrix is
// at48k, the second otherRates.
const CaseModel kCaseModel {
    { { { 0.031807, 0.002363, 0.118263, 0.141107, 0.148914, 0.275539, -0.329161, -0.177868, -0.007166 },
        { -0.077919, 0.147601, -0.063888, 0.240241, -0.147478, 0.000515, -0.043247, 0.101299, -0.105387 },
        { -0.078698, -0.099921, 0.051511, 0.078973, -0.091079, 0.006461, 0.059303, -0.015183, 0.088189 },
        { -0.032506, -0.020606, -0.036845, -0.013219, -0.064482, -0.03372, 0.011271, 0.006615, -0.002061 },
        { -0.024648, -0.004604, 0.038131, 0.07837, -0.040637, -0.004847, 0.022208, 0.041636, -0.095716 },
        { -0.058712, -0.060283, 0.055161, 0.063755, -0.037904, 0.002429, 0.00422, -0.039968, -0.039649 },
        { -0.168494, -0.092028, 0.042857, 0.007781, -0.032625, -0.015787, -0.001167, 0.000226, -0.001429 } } },
    { { { -0.136714, 0.275319, -0.297043, -0.115239, 0.25052, 0.009644, -0.094866, -0.437774, 0.217115 },
        { -0.148802, 0.034939, -0.073752, 0.150277, -0.081755, 0.029013, -0.088161, -0.006684, 0.025884 },
        { 0.022138, -0.123435, 0.035024, 0.171909, -0.091007, 0.029482, -0.064162, -0.031858, 0.083565 },
        { -0.008243, 0.009058, -0.080211, 0.0582, -0.080208, -0.043447, 0.022083, -0.033435, 0.07212 },
        { -0.039972, -0.081471, 0.082586, -0.01489, 0.00655, -0.053263, 0.025166, -0.04007, -0.013155 },
        { -0.022465, 0.013805, -0.012758, 0.006663, -0.012495, 0.011478, -0.023431, -0.069235, 0.045972 },
        { 0.010447, 0.015483, 0.008198, 0.017012, 0.017382, 0.004889, -0.037877, -0.00825, 0.007808 } } },
};

namespace
{
// Writes two slots: class 0 gives (1, 0), class 1 gives (0, 1), and any other class gives (-1,
// -1).
void setEffect (CaseFeatures& f, int index, int cls)
{
    f[(size_t) index] = cls == 0 ? 1.0 : cls == 1 ? 0.0 : -1.0;
    f[(size_t) index + 1] = cls == 0 ? 0.0 : cls == 1 ? 1.0 : -1.0;
}
} // namespace

CaseFeatures caseFeatures (const CaseDef& c)
{
    CaseFeatures f {};
    f[0] = 1.0;
    // Any decay-class string other than "short" or "mid" falls to the third class, as does any
    // size string other than "small" or "medium".
    setEffect (f, 1, c.decayClass == "short" ? 0 : c.decayClass == "mid" ? 1 : 2);
    setEffect (f, 3, c.sizeClass == "small" ? 0 : c.sizeClass == "medium" ? 1 : 2);
    // A NaN lowDecayX fails both comparisons and falls to the third class.
    setEffect (f, 5, c.lowDecayX < 0.75 ? 0 : c.lowDecayX < 1.5 ? 1 : 2);
    // Offsets of +0.15 (masonry) give class 0, 0 gives class 1, and -0.15 (treated) gives class 2.
    // A NaN offset fails every test and lands in class 2.
    setEffect (f, 7, c.materialOffset > 0.05 ? 0 : (c.materialOffset >= -0.05 && c.materialOffset <= 0.05) ? 1 : 2);
    return f;
}

std::array<double, 7> caseModelDb (const CaseDef& caseDef, double fs, const CaseModel& model)
{
    const CaseFeatures f = caseFeatures (caseDef);
    // Exact comparison: 47999.99 Hz or 96 kHz uses otherRates.
    const CaseModelMatrix& m = fs == 48000.0 ? model.at48k : model.otherRates;
    std::array<double, 7> db {};
    for (size_t i = 0; i < 7; ++i)
    {
        double sum = 0.0;
        // Example at 48 kHz: short, small, lowDecayX 1, offset 0 gives f = (1,1,0,1,0,0,1,0,1).
        // Octave 0 is then 0.031807 + 0.002363 + 0.141107 - 0.329161 - 0.007166, about -0.161 dB.
        for (size_t j = 0; j < 9; ++j)
            sum += f[j] * m[i][j];
        db[i] = sum;
    }
    return db;
}

S1Opts makeS1Opts (const CaseDef& caseDef, double fs, const CaseModel& model, S1Cache* cache, const double* tapWeightsRef)
{
    S1Opts o;
    o.fs = fs;
    o.modelDb = caseModelDb (caseDef, fs, model);
    o.cache = cache;
    // Only the pointer is stored, so the four weights must outlive the options that carry it.
    o.tapWeightsRef = tapWeightsRef;
    return o;
}
} // namespace qv::rvb::room::design::cp
