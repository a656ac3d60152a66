#pragma once

namespace qv::room
{
// Whether the renderers may use their AVX forms: the processor has AVX and the plain (SSE2) forms
// are not forced. Every form computes the same values bit for bit, so the choice changes only the
// speed. Renderers ask once, when they are prepared. [any]
bool avxAllowed() noexcept;

// Forces the plain forms for every renderer prepared afterwards (tests, and machines where AVX
// misbehaves). [any; not while a renderer is being prepared]
void forcePlainSimd (bool force) noexcept;
} // namespace qv::room
