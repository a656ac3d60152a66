#pragma once

namespace qv::room
{
// Where the wet equaliser hands its signal to the spectrum analyser. Tap 0 carries the wet signal
// after the fixed voicing and before the user's bands, tap 1 the blended output of the user's
// bands (what is heard).
class WetTap
{
public:
    // [audio] Whether anyone wants the signal now; when false, push is not called.
    virtual bool isActive() const noexcept = 0;

    // [audio] Hands over one stereo block of a tap. Must not block or allocate.
    virtual void push (int tap, const float* left, const float* right, int numSamples) noexcept = 0;

protected:
    // Never deleted through this interface: the owner deletes the concrete type.
    ~WetTap() = default;
};
} // namespace qv::room
