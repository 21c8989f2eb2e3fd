#include "platform/window_focus/WindowFocus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform::window_focus {

namespace {

// Xlib's default handler ends the process on any protocol error, such as a window that vanished
// between the search and the focus request. Here an error only means that one request failed.
int ignoreError(Display* /*display*/, XErrorEvent* /*error*/)
{
    return 0;
}

class ScopedErrorHandler {
public:
    ScopedErrorHandler()
        : m_previous(XSetErrorHandler(&ignoreError))
    {
    }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;
    ~ScopedErrorHandler() { XSetErrorHandler(m_previous); }

private:
    XErrorHandler m_previous;
};

struct DisplayCloser {
    void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};

// The process id a window names, or 0.
unsigned long windowProcessId(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(
            display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && count == 1) {
            // Format 32 properties come as longs.
            pid = *reinterpret_cast<unsigned long*>(data);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

std::vector<Window> rootChildren(Display* display, Window root)
{
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

bool isViewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The clients a window manager lists (it puts them inside frames of its own), then the root's
// children, which are the top-level windows of a display without one.
std::vector<Window> topLevelWindows(Display* display, Window root)
{
    std::vector<Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    if (clientList != None
        && XGetWindowProperty(
               display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr && type == XA_WINDOW && format == 32) {
        const auto* listed = reinterpret_cast<const Window*>(data);
        windows.assign(listed, listed + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    for (const Window window : rootChildren(display, root)) {
        windows.push_back(window);
    }
    return windows;
}

// Asks the window manager (when there is one) to activate the window, and raises and focuses it
// directly for a display without one.
void activate(Display* display, Window root, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager or tool: the request comes from outside the program
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

class X11WindowFocus final : public WindowFocus {
public:
    bool bringProcessWindowToFront(pid_t processId) override
    {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0' || processId <= 0) {
            return false;
        }
        const ScopedErrorHandler errors;
        const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name));
        if (!display) {
            return false;
        }
        const Window root = DefaultRootWindow(display.get());
        const Atom pidAtom = XInternAtom(display.get(), "_NET_WM_PID", True);
        if (pidAtom == None) {
            return false; // no window on the display has ever named its process
        }
        for (const Window window : topLevelWindows(display.get(), root)) {
            if (windowProcessId(display.get(), window, pidAtom) == static_cast<unsigned long>(processId)
                && isViewable(display.get(), window)) {
                activate(display.get(), root, window);
                return true;
            }
        }
        return false;
    }
};

} // namespace

std::shared_ptr<WindowFocus> systemWindowFocus()
{
    return std::make_shared<X11WindowFocus>();
}

} // namespace platform::window_focus
