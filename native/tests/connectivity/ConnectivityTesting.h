#pragma once

#include "zel/http/HttpResponse.h"
#include "zel/http/HttpStatusCode.h"
#include "zel/scheduling/OperationExecutor.h"

#include "tests/support/FakeRequestSender.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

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
    sender.setResponder([status, body](const http::HttpRequest&) {
        return fundamentals::Optional<test_support::FakeAnswer>(answerWith(status, body));
    });
}

// Pumps the executor on this thread until the predicate holds; false after 10 s.
inline bool pumpUntil(scheduling::OperationExecutor& executor, const std::function<bool()>& predicate)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        executor.processOperations(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace zel::connectivity::testing
