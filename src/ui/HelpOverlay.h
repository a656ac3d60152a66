#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace qv::room::ui
{
// One paragraph of the help card: a bold lead and the body that follows it on the same line.
struct HelpParagraph
{
    const char* lead;
    const char* body; // UTF-8, begins with a space
};

extern const std::array<HelpParagraph, 5> kHelpParagraphs;

// A paragraph laid out for the card, at its y in the card.
struct HelpParagraphLayout
{
    juce::TextLayout layout;
    float y = 0.0f;
};

// The five paragraphs laid out 550 pixels wide from y 35, 4 pixels apart; `totalHeight` is the last
// one's bottom + 14. [message]
std::vector<HelpParagraphLayout> layoutHelpParagraphs (const qv::ui::Palette&, float& totalHeight);

// The card "What you are looking at" that explains the room view in five short paragraphs. It
// paints only the height its paragraphs need (at most its own height), lets clicks below that
// through, and any click on it dismisses it. [message]
class HelpOverlay final : public juce::Component
{
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 240;

    HelpOverlay();

    std::function<void()> onDismiss;

    int getContentHeight() const noexcept { return contentHeight; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    int contentHeight = kHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpOverlay)
};
} // namespace qv::room::ui
