/*
 * Checks against a real X server that a process's window is found by its _NET_WM_PID property and
 * given the input focus. VirtualDisplay starts Xvfb and learns its display number through a pipe,
 * and the test then points DISPLAY at it before it creates the focus object. The test makes its
 * windows over a connection of its own and syncs, so that the server knows them before the focus
 * object looks. A second test covers a missing display.
 */
#include "platform/window_focus/WindowFocus.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace platform::window_focus {
namespace {

using zel::test_support::ScopedEnvironmentVariable;

// A virtual X display of its own, on a display number the server picks, ended with the test.
class VirtualDisplay {
public:
    // Returns once the server has reported its number or has ended. On failure the name stays
    // empty, which the test checks before going on.
    VirtualDisplay()
    {
        int numberPipe[2];
        if (pipe(numberPipe) != 0) {
            return;
        }
        // Made before the fork: the child of a process with threads only calls until its exec.
        const std::string fd = std::to_string(numberPipe[1]);
        m_server = fork();
        if (m_server == 0) {
            close(numberPipe[0]);
            // With -displayfd the server picks a free display and writes its number and a newline
            // to this descriptor, which therefore has to stay open across the exec.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                static_cast<char*>(nullptr));
            // Reached only if the exec failed. _exit skips the exit handlers and stream buffers
            // copied from the parent.
            _exit(127);
        }
        // The parent's copy of the write end must go, or the read below would wait for ever when
        // Xvfb fails to start.
        close(numberPipe[1]);
        std::string number;
        char character = 0;
        // Ends at the newline, or at end of file if the child has died. The bytes 9, 9 and newline
        // would give the name ":99".
        while (read(numberPipe[0], &character, 1) == 1 && character != '\n') {
            number += character;
        }
        close(numberPipe[0]);
        if (!number.empty()) {
            m_name = ":" + number;
        }
    }
    // A copy would signal and wait for the same server a second time.
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay()
    {
        // The id is -1 if the pipe or the fork failed, and kill with -1 would signal every process
        // this user may signal.
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            (void)zel::test_support::waitForChild(m_server, "Xvfb");
        }
    }

    [[nodiscard]] const std::optional<std::string>& name() const { return m_name; }

private:
    pid_t m_server = -1;
    std::optional<std::string> m_name;
};

// A mapped top-level window that names the given process, as toolkits name theirs.
Window mapWindowOf(Display* display, unsigned long processId)
{
    const Window window = XCreateSimpleWindow(
        display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, WhitePixel(display, DefaultScreen(display)));
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    // For format 32 Xlib reads an array of long, even where long has 64 bits. That is why the
    // process id is passed as unsigned long and not as pid_t.
    XChangeProperty(display, window, pidAtom, XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&processId), 1);
    XMapWindow(display, window);
    // Waits until the server has handled the requests, since the focus object may look over
    // another connection.
    XSync(display, False);
    return window;
}

TEST(WindowFocusTest, onlyAMappedWindowOfTheProcessIsBroughtToTheFront)
{
    // Declared first so that the server is ended last, after the focus object is gone.
    const VirtualDisplay virtualDisplay;
    ASSERT_TRUE(virtualDisplay.name().has_value()) << "Xvfb did not start";
    const ScopedEnvironmentVariable display("DISPLAY", virtualDisplay.name());
    const auto focus = systemWindowFocus();
    Display* connection = XOpenDisplay(virtualDisplay.name()->c_str());
    ASSERT_NE(connection, nullptr);

    const unsigned long self = static_cast<unsigned long>(getpid());
    // Just a different number for the property; no such process has to exist.
    const unsigned long other = self + 1;
    EXPECT_FALSE(focus->bringProcessWindowToFront(static_cast<pid_t>(self))) << "no window yet";

    // Names this process but is never mapped, so the process id alone must not be enough for a
    // match.
    const Window hidden = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 10, 10, 0, 0, 0);
    XChangeProperty(connection, hidden, XInternAtom(connection, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&self), 1);
    XSync(connection, False);
    EXPECT_FALSE(focus->bringProcessWindowToFront(static_cast<pid_t>(self))) << "an unmapped window";

    // The other process's window is mapped later and so lies on top. Taking the topmost window
    // without comparing ids would focus the wrong one.
    const Window window = mapWindowOf(connection, self);
    (void)mapWindowOf(connection, other);
    EXPECT_TRUE(focus->bringProcessWindowToFront(static_cast<pid_t>(self)));

    Window focused = 0;
    int revert = 0;
    // Asks the server itself, so the check does not rest on the returned true alone.
    XGetInputFocus(connection, &focused, &revert);
    EXPECT_EQ(focused, window);
    EXPECT_FALSE(focus->bringProcessWindowToFront(static_cast<pid_t>(other + 1))) << "a process without windows";
    XCloseDisplay(connection);
}

TEST(WindowFocusTest, withoutADisplayNoWindowIsFound)
{
    // nullopt removes the variable, so there is no display name to connect to and the answer must
    // be false.
    const ScopedEnvironmentVariable display("DISPLAY", std::nullopt);
    EXPECT_FALSE(systemWindowFocus()->bringProcessWindowToFront(getpid()));
}

} // namespace
} // namespace platform::window_focus
