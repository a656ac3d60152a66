#pragma once

// Helpers for editor tests: a clean preferences file, synthetic mouse and key input, rendering a
// component to an image, and running the message loop. Message thread only.

#include "plugin/Preferences.h"
#include "plugin/QuickTourMarker.h"
#include "plugin/Units.h"
#include "ui/Clock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::test
{
// Empties the process's preferences (and the quick-tour marker) for the test's lifetime and pins
// the region and the unit system, so nothing leaks from one test into the next.
class PreferencesSandbox
{
public:
    explicit PreferencesSandbox (const juce::String& region = "GB")
    {
        clear();
        qv::room::locale::setRegionOverride (region);
        qv::room::locale::storeUnits (qv::room::locale::Units::metric);
    }
    ~PreferencesSandbox()
    {
        clear();
        qv::room::locale::setRegionOverride ({});
    }

    qv::room::RoomPreferences& prefs() { return qv::room::RoomPreferences::instance(); }

private:
    static void clear()
    {
        auto& p = qv::room::RoomPreferences::instance();
        p.getFile().deleteFile();
        qv::room::quickTourMarkerFile (p.getFile()).deleteFile();
        p.reload();
    }
};

// Runs the message loop for `ms` milliseconds of real time.
inline void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A mouse event on `c` at local `pos`, from the main mouse source.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {},
                                      int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pos, now, clicks, false);
}

// mouseDown then mouseUp at `pos`, with the left button.
inline void click (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys extra = {})
{
    const auto down = juce::ModifierKeys (extra.getRawFlags() | juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouseEventAt (c, pos, down));
    c.mouseUp (mouseEventAt (c, pos, extra));
}

inline void moveMouse (juce::Component& c, juce::Point<float> pos)
{
    c.mouseMove (mouseEventAt (c, pos));
}

// Key presses: key ('z', juce::KeyPress::leftKey, ...) with modifier flags.
inline juce::KeyPress keyPress (int keyCode, int modifierFlags = 0)
{
    return juce::KeyPress (keyCode, juce::ModifierKeys (modifierFlags), 0);
}
inline juce::KeyPress ctrlZ (int extraModifiers = 0)
{
    return keyPress ('Z', juce::ModifierKeys::ctrlModifier | extraModifiers);
}

// The component painted with its children at `scale` (1 = its own pixel size).
inline juce::Image render (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// Whether every pixel of two images of one size is the same.
inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Largest difference of one colour channel (alpha included).
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

// Writes a PNG next to the test's output, for a person to look at. Returns the file.
inline juce::File writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
} // namespace qv::test
