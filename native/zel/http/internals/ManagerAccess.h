#pragma once

#include "zel/http/HttpClientManager.h"
#include "zel/http/internals/AuthenticatedHttpClient.h"

namespace zel::http::internals {

// The manager's client, which its public surface keeps to itself; for the component's own tests,
// which set the client's token state directly.
struct ManagerAccess {
    [[nodiscard]] static AuthenticatedHttpClient& client(HttpClientManager& manager) noexcept
    {
        return *manager.m_client;
    }
};

} // namespace zel::http::internals
