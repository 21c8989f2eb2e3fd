/*
 * Builds the environment variables that tell the preloaded library in a child which fault to make
 * and when. The variants for a signal start from realFaultAtRaise, which names the library and the
 * signal, and append the moment and the form of the fault.
 */
#include "tests/support/real_fault/RealFault.h"

#include <csignal>
#include <cstddef>
#include <string>

namespace zel::test_support {

EnvironmentChanges realFaultAtRaise(int signalNumber)
{
    return {{"LD_PRELOAD", std::string(ZEL_REAL_FAULT_PRELOAD)}, {realFaultVariable, std::to_string(signalNumber)}};
}

EnvironmentChanges realFaultOnTwoThreads(int signalNumber, FaultMoment moment)
{
    EnvironmentChanges changes = realFaultAtRaise(signalNumber);
    changes.emplace_back(realFaultThreadsVariable, "2");
    changes.emplace_back(realFaultMomentVariable, moment == FaultMoment::WhileSettingUp ? "set-up" : "event-loop");
    return changes;
}

EnvironmentChanges stackOverflowInTheEventLoop(OverflowingThread thread)
{
    EnvironmentChanges changes = realFaultAtRaise(SIGSEGV);
    changes.emplace_back(realFaultMomentVariable, "event-loop");
    changes.emplace_back(realFaultOverflowVariable, thread == OverflowingThread::Main ? "main" : "started-thread");
    return changes;
}

EnvironmentChanges faultWhoseAddressTheHandlingMaps(MappedFault fault)
{
    EnvironmentChanges changes = realFaultAtRaise(SIGSEGV);
    changes.emplace_back(realFaultMomentVariable, "event-loop");
    // The enum's value is the index of its name: UnmappedAddress is 1 and gives
    // "unmapped-address". A new value needs its name at the same place, or at() throws.
    changes.emplace_back(realFaultMappedVariable, std::string(mappedFaultNames.at(static_cast<std::size_t>(fault))));
    return changes;
}

EnvironmentChanges anotherFaultAsTheFirstProcessEnds()
{
    // Leaves realFaultVariable out, so a raise() in the child stays the C library's own.
    return {{"LD_PRELOAD", std::string(ZEL_REAL_FAULT_PRELOAD)}, {realFaultAsTheFirstProcessEndsVariable, "1"}};
}

} // namespace zel::test_support
