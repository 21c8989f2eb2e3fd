#pragma once

#include <string>
#include <utility>

namespace zel::http {

// Header pairs (name, value) the services' callers put on their requests.
using HeaderPair = std::pair<std::string, std::string>;
[[nodiscard]] const HeaderPair& acceptJsonHeader();
[[nodiscard]] const HeaderPair& contentTypeJsonHeader();

} // namespace zel::http
