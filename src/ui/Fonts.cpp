#include "ui/Fonts.h"

#include "BinaryData.h"

#include <algorithm>

namespace qv::ui
{
namespace
{
juce::Typeface::Ptr loadSemiBold()
{
    return juce::Typeface::createSystemTypefaceFor (qvfonts::Archivo_600SemiBold_ttf,
                                                    (size_t) qvfonts::Archivo_600SemiBold_ttfSize);
}

juce::Typeface::Ptr loadExtraBold()
{
    return juce::Typeface::createSystemTypefaceFor (qvfonts::Archivo_800ExtraBold_ttf,
                                                    (size_t) qvfonts::Archivo_800ExtraBold_ttfSize);
}

// makeUiFont's own pair, made on first use.
juce::Typeface::Ptr ownSemiBold()
{
    static const juce::Typeface::Ptr face = loadSemiBold();
    return face;
}

juce::Typeface::Ptr ownExtraBold()
{
    static const juce::Typeface::Ptr face = loadExtraBold();
    return face;
}
} // namespace

juce::Typeface::Ptr semiBoldTypeface()
{
    static const juce::Typeface::Ptr face = loadSemiBold();
    return face;
}

juce::Typeface::Ptr extraBoldTypeface()
{
    static const juce::Typeface::Ptr face = loadExtraBold();
    return face;
}

juce::Font uiFont (float height)
{
    return juce::Font (semiBoldTypeface()).withHeight (std::max (9.5f, height));
}

juce::Font makeUiFont (float height, bool heavy)
{
    return juce::Font (heavy ? ownExtraBold() : ownSemiBold()).withHeight (height);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace qv::ui
