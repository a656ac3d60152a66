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

// The four faces (makeUiFont has a pair of its own), parsed on first use and released when JUCE
// shuts down: with the last plug-in instance, before the module's static leak counters report, so
// the glyph caches they hold are not reported as leaks at unload. A later instance parses them again.
struct EmbeddedFaces final : private juce::DeletedAtShutdown
{
    const juce::Typeface::Ptr semiBold = loadSemiBold();
    const juce::Typeface::Ptr extraBold = loadExtraBold();
    const juce::Typeface::Ptr ownSemiBold = loadSemiBold();
    const juce::Typeface::Ptr ownExtraBold = loadExtraBold();

    ~EmbeddedFaces() override { clearSingletonInstance(); }
    JUCE_DECLARE_SINGLETON (EmbeddedFaces, false)
};
JUCE_IMPLEMENT_SINGLETON (EmbeddedFaces)

const EmbeddedFaces& faces()
{
    return *EmbeddedFaces::getInstance();
}
} // namespace

juce::Typeface::Ptr semiBoldTypeface()
{
    return faces().semiBold;
}

juce::Typeface::Ptr extraBoldTypeface()
{
    return faces().extraBold;
}

juce::Font uiFont (float height)
{
    return juce::Font (semiBoldTypeface()).withHeight (std::max (9.5f, height));
}

juce::Font makeUiFont (float height, bool heavy)
{
    return juce::Font (heavy ? faces().ownExtraBold : faces().ownSemiBold).withHeight (height);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace qv::ui
