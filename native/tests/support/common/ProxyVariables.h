#pragma once

namespace zel::test_support {

// Unsets every proxy variable of the environment, so that the proxy settings of the machine
// running the tests cannot divert loopback traffic (of this process or the programs it starts).
void unsetProxyVariables();

} // namespace zel::test_support
