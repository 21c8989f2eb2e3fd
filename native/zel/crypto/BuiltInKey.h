#pragma once

// The PEM text of the manifest verification key. It is not defined by this component: the program
// links the key its build configuration names (zel::manifest_key), the tests link their own test key.

namespace zel::crypto::internals {

extern const char* const builtInKeyPem;

} // namespace zel::crypto::internals
