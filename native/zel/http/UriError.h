#pragma once

#include "zel/error_handling/TracedError.h"

#include <string>

namespace zel::http {

// A text that cannot serve as a URL, a scheme or a port. The message is
// "There is an error within the URI(<uri>). <reason>".
class UriError : public error_handling::TracedError {
public:
    UriError(const std::string& uri, const std::string& reason);

    [[nodiscard]] const std::string& uri() const noexcept { return m_uri; }

private:
    std::string m_uri;
};

} // namespace zel::http
