#include "zel/configuration/internals/LoopbackHost.h"

#include "zel/fundamentals/ReturnCode.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace zel::configuration::settings::internals {
namespace {

// The port the value names: digits only, 1 to 65535.
std::optional<std::string> loopbackPort()
{
    const char* value = std::getenv(loopbackPortVariable);
    const std::string port = value != nullptr ? value : "";
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long number = std::stoul(port);
    if (number < 1 || number > 65535) {
        return std::nullopt;
    }
    return std::to_string(number);
}

} // namespace

std::string_view loopbackHost()
{
    static const std::string host = "localhost:" + loopbackPort().value_or("0");
    return host;
}

void requireLoopbackPort()
{
    if (loopbackPort().has_value()) {
        return;
    }
    const char* value = std::getenv(loopbackPortVariable);
    const std::string found = value == nullptr ? "it is not set" : "it is '" + std::string(value) + "'";
    std::fprintf(stderr, "A loopback copy needs %s, the port of its test server from 1 to 65535; %s.\n",
        loopbackPortVariable, found.c_str());
    // Before main, nothing is set up that an exit could tear down.
    std::_Exit(static_cast<int>(fundamentals::ReturnCode::InvalidParams));
}

} // namespace zel::configuration::settings::internals
