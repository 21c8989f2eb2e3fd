/*
 * Lets tests send telemetry over real HTTPS without leaving the machine. TelemetryLoopback starts
 * the server, trusts its test authority and enters its port as the telemetry endpoint; requests
 * then go from the sender through the manager to the server. The remote configuration is shared by
 * the process, so code under test must read the endpoint while this object lives, and two such
 * objects at once would overwrite each other's endpoint.
 */
#pragma once

// The launcher's real HTTP client manager talking to the loopback server as the telemetry
// service, with a user id that a test may script read by read.

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpClientManager.h"
#include "zel/scheduling/SleepController.h"

#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace zel::test_support {

// Holds the same client id as the manager's settings below; the two must change together.
inline constexpr auto telemetryEventsPath = "/clients/60819043817756601/events";

// Forwards every request to the manager; answers userId from its script while one is set (the
// last value repeats), else the manager's.
class ScriptedUserSender : public http::AuthenticatedRequestSender {
public:
    // Keeps a reference only, so the manager must outlive all calls made through this sender.
    explicit ScriptedUserSender(http::HttpClientManager& manager)
        : m_manager(manager)
    {
    }

    void scriptUserIds(std::deque<std::uint64_t> ids)
    {
        const std::lock_guard lock(m_mutex);
        m_ids = std::move(ids);
    }

    [[nodiscard]] std::uint64_t userId() const override
    {
        const std::lock_guard lock(m_mutex);
        if (m_ids.empty()) {
            return m_manager.userId();
        }
        const std::uint64_t id = m_ids.front();
        // The last id stays in the queue, because an empty queue means no script. With {7, 0} the
        // first call returns 7 and removes it, and the calls after that return 0.
        if (m_ids.size() > 1) {
            m_ids.pop_front();
        }
        return id;
    }

    [[nodiscard]] const fundamentals::Optional<std::string>& sessionId() const override
    {
        return m_manager.sessionId();
    }

    // Scripted ids are not passed on: the manager goes on with its own user id whatever userId()
    // answers here.
    void send(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener) override
    {
        m_manager.send(request, std::move(listener));
    }
    void sendAfter(std::chrono::milliseconds delay, http::HttpRequest& request,
        std::shared_ptr<http::ResponseListener> listener) override
    {
        m_manager.sendAfter(delay, request, std::move(listener));
    }
    void sendAt(std::chrono::steady_clock::time_point time, http::HttpRequest& request,
        std::shared_ptr<http::ResponseListener> listener) override
    {
        m_manager.sendAt(time, request, std::move(listener));
    }
    void abort() override { m_manager.abort(); }
    void addHeadersProvider(http::HeadersProvider provider) override
    {
        m_manager.addHeadersProvider(std::move(provider));
    }

private:
    http::HttpClientManager& m_manager;
    mutable std::mutex m_mutex; // guards m_ids
    // Mutable because userId() is const and yet uses up scripted ids.
    mutable std::deque<std::uint64_t> m_ids;
};

// The loopback server as the telemetry host of the process-wide remote configuration, and a
// manager that trusts the server's test authority. Restores the default configuration after.
class TelemetryLoopback {
public:
    TelemetryLoopback()
    {
        http::loadCertificates(testAuthorityPath());
        configuration::RemoteConfiguration remote
            = configuration::parseRemoteConfiguration({}, configuration::TelemetryBackend::Zelsights);
        // The port is known only once the server member exists, which is the case in the
        // constructor's body.
        remote.endpoints["zelsights"] = "127.0.0.1:" + std::to_string(server.port(Listener::Https));
        configuration::setRemoteConfiguration(std::move(remote));
    }
    ~TelemetryLoopback()
    {
        // The manager goes first, while the server, the sleep controller and the loopback endpoint
        // are still there. From here on the sender refers to a destroyed manager and must not be
        // called.
        manager.reset();
        configuration::setRemoteConfiguration(
            configuration::parseRemoteConfiguration({}, configuration::TelemetryBackend::InsightsCollector));
    }
    // A copied sender would still refer to the first object's manager.
    TelemetryLoopback(const TelemetryLoopback&) = delete;
    TelemetryLoopback& operator=(const TelemetryLoopback&) = delete;

    // Tests compare the Authorization header with this access token, so a change here must be made
    // there too.
    void signIn()
    {
        manager->setAsAuthenticated(http::AuthenticationTokens("access-token-abcdef", "refresh-token-0123456789", 7,
            3600, fundamentals::Optional<std::string>("session"), http::AuthenticationTokens::Status::Success));
    }

    // A static signal outlives every manager that is given it.
    static const fundamentals::PauseSignal& notPaused()
    {
        static const fundamentals::PauseSignal signal;
        return signal;
    }

    // Declaration order matters: the manager is built with the sleep controller and the sender
    // with the manager, and destruction runs in reverse.
    TestHttpServer server;
    scheduling::SleepController sleepController;
    std::unique_ptr<http::HttpClientManager> manager
        = std::make_unique<http::HttpClientManager>(http::HttpClientManagerSettings{.clientId = "60819043817756601",
            .clientSecret = "client-secret",
            .pauseSignal = notPaused(),
            .sleepController = sleepController,
            .userAgent = std::string("ZELtest/1.0"),
            .refresher = [](http::RequestSender&, const std::string&, std::string_view, std::string_view,
                             const fundamentals::Optional<std::string>&) -> http::AuthenticationTokens {
                // A token refresh ends in this exception, so no test can come to depend on one
                // unnoticed.
                throw std::runtime_error("no refresh in these tests");
            }});
    ScriptedUserSender sender{*manager};
};

} // namespace zel::test_support
