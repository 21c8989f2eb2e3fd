/*
 * Builds canned HTTP answers and makes a fake request sender give the same one to each request, so
 * that connectivity checks can be tested without a server.
 */
#pragma once

#include "zel/http/HttpResponse.h"
#include "zel/http/HttpStatusCode.h"

#include "tests/support/http/FakeRequestSender.h"

#include <string>

namespace zel::connectivity::testing {

inline test_support::FakeAnswer answerWith(int status, const std::string& body)
{
    http::HttpResponse response;
    response.status = http::toHttpStatusCode(status);
    response.body = QByteArray::fromStdString(body);
    return test_support::FakeAnswer::success(response);
}

// A sender that answers every request at once with the status and body.
inline void answerAlways(test_support::FakeRequestSender& sender, int status, const std::string& body)
{
    // Status and body are captured by value, because the responder is called after this function
    // has returned.
    sender.setResponder([status, body](const http::HttpRequest&) {
        return fundamentals::Optional<test_support::FakeAnswer>(answerWith(status, body));
    });
}

} // namespace zel::connectivity::testing
