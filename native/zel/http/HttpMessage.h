#pragma once

#include "zel/http/CaseInsensitiveStringMap.h"
#include "zel/http/HttpEnumerations.h"

#include <QtCore/QByteArray>

#include <string>

namespace zel::http {

// What requests and responses share. A plain value: copies travel between threads and each
// thread works on its own.
class HttpMessage {
public:
    HttpMessage() = default;
    HttpMessage(const HttpMessage&) = default;
    HttpMessage& operator=(const HttpMessage&) = default;
    HttpMessage(HttpMessage&&) noexcept = default;
    HttpMessage& operator=(HttpMessage&&) noexcept = default;
    virtual ~HttpMessage();

    // The value of the first header of the name in any letter case, or empty text.
    [[nodiscard]] std::string header(const std::string& name) const;

    // Set with replace (earlier values of the name go), added with add.
    CaseInsensitiveStringMap headers;
    QByteArray body;
    HttpVersion version = HttpVersion::Http11;
};

// The headers as log text: "name:value" per item in map order, joined by "\n", with the values
// of sensitive names shortened; empty for no headers.
[[nodiscard]] std::string headersText(const CaseInsensitiveStringMap& headers);

} // namespace zel::http
