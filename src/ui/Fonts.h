#pragma once

#include <juce_graphics/juce_graphics.h>

// The two embedded typefaces (Archivo SemiBold for body text, Archivo ExtraBold for heavy labels
// and the wordmark) and the font functions every text of the editor is drawn with. Each typeface is
// parsed from the embedded bytes on first use, thread-safely, and kept until JUCE shuts down.
namespace qv::ui
{
juce::Typeface::Ptr semiBoldTypeface();
juce::Typeface::Ptr extraBoldTypeface();

// Archivo SemiBold at max(9.5, height): the editor's body text.
juce::Font uiFont (float height);

// Exactly `height`, on ExtraBold when `heavy`, else SemiBold. Uses typefaces of its own, separate
// from the two shared ones above.
juce::Font makeUiFont (float height, bool heavy);

// Width of the text's ink (its glyphs' bounding box), the measure layout rules use; JUCE 7 has no
// static GlyphArrangement::getStringWidth.
float textWidth (const juce::Font& font, const juce::String& text);
} // namespace qv::ui
