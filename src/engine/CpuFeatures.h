#pragma once

namespace qv::room
{
// Whether the renderers may use their AVX forms: the processor has AVX and the plain (SSE2) forms
// are not forced. Every form computes the same values bit for bit, so the choice changes only the
// speed. Renderers ask once, when they are prepared. [any]
bool avxAllowed() noexcept;

// Whether renderers may also fuse multiplies and adds (FMA): AVX is allowed, the processor has FMA
// and the unfused forms are not forced. Fused forms round differently (within float rounding of
// the unfused ones), so renderers that use them say so. [any]
bool fmaAllowed() noexcept;

// Forces the unfused forms for every renderer prepared afterwards (tests comparing the AVX and
// plain forms bit for bit). [any; not while a renderer is being prepared]
void forceUnfusedSimd (bool force) noexcept;

// Forces the plain forms for every renderer prepared afterwards (tests, and machines where AVX
// misbehaves). [any; not while a renderer is being prepared]
void forcePlainSimd (bool force) noexcept;
} // namespace qv::room
