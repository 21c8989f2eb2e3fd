#include "zel/configuration/internals/LoopbackHost.h"

#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/WholeNumberSetting.h"
#include "zel/fundamentals/text/StringUtilities.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace zel::configuration::settings::internals {
namespace {

// The port the value names: digits only, 1 to 65535.
std::optional<std::string> loopbackPort()
{
    const auto port = fundamentals::wholeNumberSetting(loopbackPortVariable, 1, 65535);
    return port ? std::optional(std::to_string(*port)) : std::nullopt;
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
    // Its control characters escaped, so that the message stays one line.
    const std::string found
        = value == nullptr ? "it is not set" : "it is '" + fundamentals::escapeControlCharacters(value) + "'";
    std::fprintf(stderr, "A loopback copy needs %s, the port of its test server from 1 to 65535; %s.\n",
        loopbackPortVariable, found.c_str());
    // Before main, nothing is set up that an exit could tear down.
    std::_Exit(static_cast<int>(fundamentals::ReturnCode::InvalidParams));
}

} // namespace zel::configuration::settings::internals
