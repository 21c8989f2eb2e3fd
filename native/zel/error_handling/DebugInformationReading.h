#pragma once

// When the debug information that gives stack traces their source positions is read.
//
// It is read once, on a thread of its own, when the first trace is made. The reading runs inside
// the dynamic linker's walk over the loaded modules and holds the linker's lock for all of it (a
// good part of a second): meanwhile no library loads anywhere in the process, and a thread start
// that comes while a load waits waits as well. A program whose start must not wait for that holds
// the reading back until its start is over; the traces made meanwhile carry the names that the
// dynamic linker knows.
namespace zel::error_handling {

// From now on a trace does not start the reading.
void holdDebugInformationReading() noexcept;

// Ends the hold. When a trace was made during it, the reading starts now; otherwise the next trace
// starts it.
void releaseDebugInformationReading();

} // namespace zel::error_handling
