#include "ui/QuickTourOffer.h"

#include "ui/Placeholder.h"

namespace qv::room::ui
{
void QuickTourOffer::paint (juce::Graphics& g)
{
    paintPlaceholder (g, *this, "QuickTourOffer");
}
} // namespace qv::room::ui
