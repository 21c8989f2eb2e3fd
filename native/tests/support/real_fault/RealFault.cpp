#include "tests/support/real_fault/RealFault.h"

#include <string>

namespace zel::test_support {

EnvironmentChanges realFaultAtRaise(int signalNumber)
{
    return {{"LD_PRELOAD", std::string(ZEL_REAL_FAULT_PRELOAD)}, {realFaultVariable, std::to_string(signalNumber)}};
}

} // namespace zel::test_support
