#include "platform/window_focus/WindowFocus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <dlfcn.h>

namespace platform::window_focus {

namespace {

// libX11 is loaded when a window is first looked for, not with the program: most runs never look,
// and every start-up would pay for the library and the five it needs.
struct Xlib {
    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XCloseDisplay) closeDisplay = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&::XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&::XInternAtom) internAtom = nullptr;
    decltype(&::XQueryTree) queryTree = nullptr;
    decltype(&::XRaiseWindow) raiseWindow = nullptr;
    decltype(&::XSendEvent) sendEvent = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&::XSetInputFocus) setInputFocus = nullptr;
    decltype(&::XSync) sync = nullptr;
};

std::optional<Xlib> loadXlib()
{
    void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::nullopt;
    }
    Xlib functions;
    bool complete = true;
    const auto bind = [library, &complete](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        complete = complete && function != nullptr;
    };
    bind(functions.openDisplay, "XOpenDisplay");
    bind(functions.closeDisplay, "XCloseDisplay");
    bind(functions.free, "XFree");
    bind(functions.getWindowAttributes, "XGetWindowAttributes");
    bind(functions.getWindowProperty, "XGetWindowProperty");
    bind(functions.internAtom, "XInternAtom");
    bind(functions.queryTree, "XQueryTree");
    bind(functions.raiseWindow, "XRaiseWindow");
    bind(functions.sendEvent, "XSendEvent");
    bind(functions.setErrorHandler, "XSetErrorHandler");
    bind(functions.setInputFocus, "XSetInputFocus");
    bind(functions.sync, "XSync");
    // The library stays loaded: the process may look for windows again.
    return complete ? std::optional<Xlib>(functions) : std::nullopt;
}

// The library's functions, or nothing when it is not installed.
const Xlib* xlib()
{
    static const std::optional<Xlib> loaded = loadXlib();
    return loaded.has_value() ? &loaded.value() : nullptr;
}

// Xlib's default handler ends the process on any protocol error, such as a window that vanished
// between the search and the focus request. Here an error only means that one request failed.
int ignoreError(Display* /*display*/, XErrorEvent* /*error*/)
{
    return 0;
}

class ScopedErrorHandler {
public:
    ScopedErrorHandler()
        : m_previous(xlib()->setErrorHandler(&ignoreError))
    {
    }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;
    ~ScopedErrorHandler() { xlib()->setErrorHandler(m_previous); }

private:
    XErrorHandler m_previous;
};

struct DisplayCloser {
    void operator()(Display* display) const noexcept { xlib()->closeDisplay(display); }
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
    if (xlib()->getWindowProperty(
            display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && count == 1) {
            // Format 32 properties come as longs.
            pid = *reinterpret_cast<unsigned long*>(data);
        }
    }
    if (data != nullptr) {
        xlib()->free(data);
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
    if (xlib()->queryTree(display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr) {
        windows.assign(children, children + count);
        xlib()->free(children);
    }
    return windows;
}

bool isViewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return xlib()->getWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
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
    const Atom clientList = xlib()->internAtom(display, "_NET_CLIENT_LIST", True);
    if (clientList != None
        && xlib()->getWindowProperty(
               display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr && type == XA_WINDOW && format == 32) {
        const auto* listed = reinterpret_cast<const Window*>(data);
        windows.assign(listed, listed + count);
    }
    if (data != nullptr) {
        xlib()->free(data);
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
    event.xclient.message_type = xlib()->internAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager or tool: the request comes from outside the program
    event.xclient.data.l[1] = CurrentTime;
    xlib()->sendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    xlib()->raiseWindow(display, window);
    xlib()->setInputFocus(display, window, RevertToParent, CurrentTime);
    xlib()->sync(display, False);
}

class X11WindowFocus final : public WindowFocus {
public:
    bool bringProcessWindowToFront(pid_t processId) override
    {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0' || processId <= 0 || xlib() == nullptr) {
            return false;
        }
        const ScopedErrorHandler errors;
        const std::unique_ptr<Display, DisplayCloser> display(xlib()->openDisplay(name));
        if (!display) {
            return false;
        }
        const Window root = DefaultRootWindow(display.get());
        const Atom pidAtom = xlib()->internAtom(display.get(), "_NET_WM_PID", True);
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
