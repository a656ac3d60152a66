#pragma once

#include <string>

namespace qv::xdisplay
{
// JUCE 7 looks the window-manager atoms up with only-if-exists; a bare X server without a window
// manager has none of them, and the first window then dies with BadAtom. This interns them on a
// connection of its own, kept open for the process (the server resets when its last client
// leaves). Call before the first window; false with a message when there is no display.
bool internWindowManagerAtoms (std::string& error);
} // namespace qv::xdisplay
