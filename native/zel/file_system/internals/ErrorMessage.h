#pragma once

#include <string>

namespace zel::file_system::internals {

// "<lead><path>'." and, when there is a reason, "\nSpecific Reason: <reason>".
[[nodiscard]] std::string composeErrorMessage(const char* lead, const std::string& path, const std::string& reason);

} // namespace zel::file_system::internals
