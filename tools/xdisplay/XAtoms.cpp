/*
 * Interns a fixed list of window-manager atom names on an X connection that a function-static
 * pointer then keeps open, so later calls return true at once; a missing DISPLAY or failed open
 * sets the error and returns false.
 */
#include "XAtoms.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace qv::xdisplay
{
bool internWindowManagerAtoms (std::string& error)
{
    static Display* keptOpen = nullptr;
    if (keptOpen != nullptr)
        return true;

    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
    {
        error = "no DISPLAY: run under xvfb-run";
        return false;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = std::string ("cannot open display ") + name;
        return false;
    }

    static const char* const names[] = { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE",
                                         "WM_CHANGE_STATE", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL" };
    for (const char* atom : names)
        XInternAtom (display, atom, False);
    // XSync makes the server handle every intern request before the connection counts as kept
    // open.
    XSync (display, False);
    keptOpen = display;
    return true;
}
} // namespace qv::xdisplay
