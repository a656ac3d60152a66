#pragma once

#include "ui/Clock.h"

#include <juce_core/juce_core.h>

namespace qv::ui
{
// The editor's clock (qv::room::ui::nowMs, so tests can inject time) as a wrapping 32-bit
// millisecond count, for rules that compare unsigned differences. [message]
inline juce::uint32 clockMs32()
{
    return (juce::uint32) (juce::int64) qv::room::ui::nowMs();
}
} // namespace qv::ui
