#pragma once

#include "zel/http/HttpResponse.h"
#include "zel/http/HttpStatusCode.h"
#include "zel/scheduling/OperationExecutor.h"

#include "tests/support/FakeRequestSender.h"
#include "tests/support/Waiting.h"

#include <chrono>
#include <functional>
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
    sender.setResponder([status, body](const http::HttpRequest&) {
        return fundamentals::Optional<test_support::FakeAnswer>(answerWith(status, body));
    });
}

// Pumps the executor on this thread until the predicate holds; false after the wait limit. The
// executor runs only while the predicate does not hold yet.
inline bool pumpUntil(scheduling::OperationExecutor& executor, const std::function<bool()>& predicate)
{
    return test_support::pollUntil([&] {
        if (predicate()) {
            return true;
        }
        executor.processOperations(std::chrono::milliseconds(5));
        return predicate();
    });
}

} // namespace zel::connectivity::testing
