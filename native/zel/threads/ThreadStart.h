#pragma once

// Starting the threads that a run cannot do without, so that a thread the system refuses is an
// error (ThreadStartError) instead of a wait for ever, and a thread that would set up its Qt
// event loop without a descriptor left is refused before Qt ends the whole process over it.

#include <QtCore/QThread>

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace zel::threads {

// Descriptors a new event loop needs: its wake-up, and one to spare for its first file or socket.
inline constexpr int eventLoopDescriptors = 2;

// Every thread started here runs with an alternate signal stack for the crash handling
// (error_handling/AlternateSignalStack.h).

// Starts the body on a new thread named `name`. Throws ThreadStartError with the system's reason.
[[nodiscard]] std::thread startThread(std::string_view name, std::function<void()> body);

// Starts the Qt thread, named `name`, which sets up its event loop first. Throws ThreadStartError
// when no descriptor is left for that loop or when the system refuses the thread. Owner's thread.
void startQtThread(QThread& thread, std::string_view name, QThread::Priority priority = QThread::InheritPriority);

// Gives the Qt thread an alternate signal stack at each of its starts, as the first receiver of its
// started signal: call it before anything else is connected there (what runs on the thread as it
// starts would run without). startQtThread calls it too. Owner's thread, before the start.
void giveAlternateSignalStackOnStart(QThread& thread);

// For a thread with an event loop that Qt starts on its own and then waits for without end (its
// D-Bus thread, say), shortly before Qt starts it: throws ThreadStartError naming `name` when the
// descriptors for the loop and what opens them before it are not left, or the system refuses a
// thread now.
void checkThreadStart(std::string_view name, int descriptors = eventLoopDescriptors);

// Sets up the calling thread's Qt event loop (its event dispatcher) when it has none yet, as the
// first event loop, timer or network object on a thread not started by Qt would. Throws
// ThreadStartError naming `thread` when no descriptor is left for it.
void prepareEventLoop(std::string_view thread);

// The system's reason when `count` more descriptors cannot be opened now; empty when they can.
[[nodiscard]] std::string descriptorShortage(int count = eventLoopDescriptors);

// Why an event loop that needs `count` descriptors cannot be set up now ("No descriptor is left
// for its event loop: <the system's reason>."); empty when it can.
[[nodiscard]] std::string eventLoopShortage(int count = eventLoopDescriptors);

} // namespace zel::threads
