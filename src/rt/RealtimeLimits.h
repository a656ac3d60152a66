#pragma once

// Sizes shared by the design solver and the engine: the design writes buffer needs and tap
// positions against them, the engine renders with them.
namespace qv::rt
{
// Largest number of samples the engine renders in one pass; stack buffers are this long.
inline constexpr int kChunk = 128;

// Input history every delay line keeps beyond its longest read: one chunk and the 3 samples that the
// cubic interpolation reads past its last one, rounded up to eight.
inline constexpr int kHistoryMargin = 136;
static_assert (kHistoryMargin >= kChunk + 3 && kHistoryMargin % 8 == 0);

// Largest change of a gliding delay, in samples per sample.
inline constexpr double kSlewSamples = 0.0044;
} // namespace qv::rt
