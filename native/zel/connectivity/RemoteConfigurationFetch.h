#pragma once

// The launcher's own component configuration, fetched from the remote-configuration service each
// time the launcher comes online.

#include "zel/http/HttpRequest.h"

#include <functional>
#include <string>

namespace zel::http {
class RequestSender;
} // namespace zel::http

namespace zel::scheduling {
class OperationExecutor;
} // namespace zel::scheduling

namespace zel::connectivity {

// GET "components/zel_launcher" on the remote-configuration host with the component version as
// "component_version", no authorisation, high priority, 2 s.
[[nodiscard]] http::HttpRequest makeComponentConfigurationRequest(const std::string& componentVersion);

// Schedules one fetch on the executor and returns at once: one attempt, whose document replaces
// the process-wide launcher component configuration. onFinished runs once on the thread that
// pumps the executor, after success and failure alike; not at all when the executor is shutting
// down and drops the fetch.
void scheduleFetchRemoteConfiguration(
    scheduling::OperationExecutor& executor, http::RequestSender& sender, const std::function<void()>& onFinished);

} // namespace zel::connectivity
