#pragma once

namespace qv::rvb::room
{
// The renderer's view of the wet equaliser: it filters the wet signal (early field plus late
// reverberation, before the direct sound is added) once per render chunk.
class PostEqHook
{
public:
    // [audio] Filters one stereo block in place; n is at most one render chunk (128 samples).
    virtual void process (float* left, float* right, int n) noexcept = 0;

    // [audio] Whether the renderer should call process at all; false before the first prepare.
    virtual bool isEnabled() const noexcept = 0;

    virtual ~PostEqHook() = default;
};
} // namespace qv::rvb::room
