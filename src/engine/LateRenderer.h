#pragma once

#include "design/RoomDesignRT.h"
#include "engine/LateSlot.h"

#include <array>
#include <cstdint>

namespace qv::room
{
// A raised-cosine gain ramp with an optional delay before it starts (in double precision).
struct GainRamp
{
    double value = 1.0, from = 1.0, to = 1.0;
    int position = 0, length = 1, delay = 0;

    bool atRest() const noexcept { return position >= length && delay == 0; }
    bool restsAt (double v) const noexcept { return atRest() && value == v; }
    void start (double target, int rampLength, int delaySamples) noexcept;
    void rest (double v) noexcept; // at rest at v at once
    double step() noexcept;
};

// Renders the late reverberation with three slots. One slot normally plays; a design that
// cannot change the running slot starts in another one, which fades in while the old one fades
// out and is retired once silent. Designs of the same structure change the running slot in
// place; designs whose FDN delays lie within 1.5 % glide in at once and get a slot of their own
// once their structure has held still for 150 ms. Audio thread only, apart from prepare.
//
// A new slot only hears new input, so while the input is silent nothing could replace the tail
// that the running slot holds: a design waiting for a slot of its own starts only once sound
// enters again (then at once, the input switched over whole), and a retiring slot's tail fade
// moves on only while sound enters. Sound keeps the cross-fades as they are. A room whose
// longest decay is shorter than the one playing starts in silence too, and a tail longer than
// the room now playing fades in silence too: that tail is what lowering the decay asks to lose.
class LateRenderer
{
public:
    static constexpr int kSlots = 3;
    enum class SlotState { free, active, retiring };

    // [preparing thread] Allocates every slot for the rate: tap history, FDN line and bridge
    // history in seconds.
    void prepare (double sampleRate, double tapSeconds, double fdnSeconds, double bridgeSeconds);

    // [preparing thread / audio] Every slot state back to rest; nothing plays.
    void reset() noexcept;

    // [preparing thread] Plays the design in slot 0 at once, without fade-in; false when it does
    // not fit the slot (then nothing plays).
    bool loadFirst (const rvb::room::LateDesign& late) noexcept;

    // [any] Whether the design fits the slots' capacities fixed at prepare.
    bool fits (const rvb::room::LateDesign& late) const noexcept { return slots[0].fits (late); }

    // [audio] Offers the late part of a new design at a control boundary.
    void install (const rvb::room::LateDesign& late) noexcept;

    // [audio] Writes n <= 128 samples of late sound (the outputs are overwritten).
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, bool flushDenormals) noexcept;

    // [any] Samples after its input opens before a design can sound.
    static int earliestArrival (const rvb::room::LateDesign& late) noexcept;

    // Read-only views (tests, diagnostics; audio thread or while no block runs).
    int installCount() const noexcept { return installs; }
    int currentSlot() const noexcept { return current; }
    SlotState slotState (int slot) const noexcept { return states[static_cast<std::size_t> (slot)].state; }
    std::int64_t slotStartTime (int slot) const noexcept { return states[static_cast<std::size_t> (slot)].startTime; }
    const GainRamp& slotOutputRamp (int slot) const noexcept { return states[static_cast<std::size_t> (slot)].output; }
    const GainRamp& slotInputRamp (int slot) const noexcept { return states[static_cast<std::size_t> (slot)].input; }
    bool slotForcedFade (int slot) const noexcept { return states[static_cast<std::size_t> (slot)].forcedFade; }
    const LateSlot& slot (int index) const noexcept { return slots[static_cast<std::size_t> (index)]; }
    bool designPending() const noexcept { return pendingSet; }
    std::int64_t sampleCounter() const noexcept { return counter; }
    // Samples since the input last reached -90 dB (a large value when it never did since reset).
    std::int64_t quietInputFor() const noexcept { return quietInput; }
    // [audio] Samples the slots in play may still sound without input: per slot its longest
    // buffer need plus 1.6 x its decay, the largest of them.
    std::int64_t ringSamples() const noexcept;

private:
    struct SlotStateRecord
    {
        SlotState state = SlotState::free;
        double decaySeconds = 0.0;
        std::int64_t startTime = 0;
        std::int64_t retireNotBefore = 0;
        std::int64_t bridgeFadeNotBefore = 0;
        int longestDelay = 0;
        std::int64_t quietFor = 0;
        std::int64_t inputClosedFor = 0;
        std::int64_t outputQuietFor = 0;
        std::int64_t quietFadeTime = 0;
        int nextLongestDelay = 0;
        double nextDecaySeconds = 0.0;
        bool settlePending = false;
        GainRamp input {}, output {};
        bool forcedFade = false;
        bool quietFadeStarted = false;
        bool tailFade = false; // the output ramp is the retiring tail's fade: it waits for sound
    };

    static int longestDelayOf (const rvb::room::LateDesign& late) noexcept;
    // The longest decay of the newest design the current slot took (an in-place load may not have
    // settled); infinity when nothing plays.
    double playingDecaySeconds() const noexcept;
    void settle() noexcept;
    void startPending (bool sounding, bool soundResumes) noexcept;
    void followInput (const float* inL, const float* inR, int n, bool& sounding, bool& soundResumes) noexcept;
    void raiseAfterInPlaceLoad (SlotStateRecord& s, const rvb::room::LateDesign& late) noexcept;
    void renderSlot (int j, const float* inL, const float* inR, float* outL, float* outR, int n, bool flushDenormals,
                     bool sounding) noexcept;

    double sampleRate = 48000.0;
    std::array<LateSlot, kSlots> slots {};
    std::array<SlotStateRecord, kSlots> states {};
    int current = -1;
    int fadeLength = 480;
    int forcedFadeLength = 2400;
    std::int64_t minStartInterval = 7200;
    std::int64_t counter = 0;
    std::int64_t lastStartTime = -(std::int64_t { 1 } << 40);
    rvb::room::LateDesign pendingDesign {};
    bool pendingSet = false;
    bool pendingGlided = false;
    std::int64_t pendingStructureTime = 0;
    std::int64_t quietInput = 0;     // see quietInputFor
    std::int64_t silenceAfter = 480; // quiet input this long counts as silence (10 ms)
    int installs = 0;
};
} // namespace qv::room
