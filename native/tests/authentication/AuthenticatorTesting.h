#pragma once

// What the authenticator tests share: a refresh-token store in memory that the test can still see
// after handing it over, a fixed online state, the HTTP client manager whose refresher is the
// authenticator's, and the recording of the authenticator's signals.

#include "tests/support/operations/OperationWaiting.h"
#include "zel/authentication/Authenticator.h"
#include "zel/authentication/RefreshToken.h"
#include "zel/connectivity/InternetConnectionInterface.h"
#include "zel/http/HttpClientManager.h"
#include "zel/scheduling/SleepController.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel::authentication::testing {

// The stored token and what was done to it; any thread.
class TokenRecord {
public:
    explicit TokenRecord(fundamentals::Optional<std::string> token = {})
        : m_token(std::move(token))
    {
    }

    [[nodiscard]] fundamentals::Optional<std::string> token() const
    {
        const std::lock_guard lock(m_mutex);
        return m_token;
    }
    void set(fundamentals::Optional<std::string> token)
    {
        const std::lock_guard lock(m_mutex);
        m_token = std::move(token);
    }
    [[nodiscard]] int saves() const { return m_saves.load(); }
    [[nodiscard]] int removals() const { return m_removals.load(); }
    void countSave() { ++m_saves; }
    void countRemoval() { ++m_removals; }

private:
    mutable std::mutex m_mutex; // guards m_token
    fundamentals::Optional<std::string> m_token;
    std::atomic<int> m_saves{0};
    std::atomic<int> m_removals{0};
};

class MemoryRefreshToken : public RefreshToken {
public:
    explicit MemoryRefreshToken(std::shared_ptr<TokenRecord> record)
        : m_record(std::move(record))
    {
    }
    bool hasValue() override { return m_record->token().hasValue(); }
    fundamentals::Optional<std::string> load() override { return m_record->token(); }
    bool save(const std::string& token) override
    {
        m_record->countSave();
        m_record->set(fundamentals::Optional<std::string>(token));
        return true;
    }
    bool remove() override
    {
        m_record->countRemoval();
        const bool had = m_record->token().hasValue();
        m_record->set({});
        return had;
    }

private:
    std::shared_ptr<TokenRecord> m_record;
};

class FixedOnlineState : public connectivity::InternetConnectionInterface {
public:
    [[nodiscard]] environment::OnlineStatus onlineStatus() const override { return environment::OnlineStatus::Online; }
};

inline const fundamentals::PauseSignal& notPaused()
{
    static const fundamentals::PauseSignal signal;
    return signal;
}

// The manager of a program, whose token refresher the authenticator is once it is attached.
class ManagerWithAuthenticator {
public:
    ManagerWithAuthenticator()
        : manager({.clientId = "12345678901234567",
            .clientSecret = "client-secret",
            .pauseSignal = notPaused(),
            .sleepController = sleepController,
            .userAgent = std::string("ZELtest/1.0"),
            .refresher = [this](http::RequestSender& sender, const std::string& token, std::string_view id,
                             std::string_view secret, const fundamentals::Optional<std::string>& session) {
                Authenticator* target = authenticator.load();
                return target == nullptr ? http::AuthenticationTokens()
                                         : target->legacyRefreshAccessToken(sender, token, id, secret, session);
            }})
    {
    }

    scheduling::SleepController sleepController;
    std::atomic<Authenticator*> authenticator{nullptr};
    http::HttpClientManager manager;
};

// The signals in the order they came, as short texts: "started", "finished:<method>:<state>",
// "cancelled", "signedOut", "signOutFailed", "refreshed", "qrFailed".
class SignalLog {
public:
    explicit SignalLog(Authenticator& authenticator)
    {
        QObject::connect(&authenticator, &Authenticator::signInStarted, [this] { add("started"); });
        QObject::connect(&authenticator, &Authenticator::signInFinished,
            [this](AuthenticationMethod method, const SignInResult& result) {
                add("finished:" + fundamentals::toValueName(method) + ":" + fundamentals::toValueName(result.state));
                const std::lock_guard lock(m_mutex);
                m_results.push_back(result);
            });
        QObject::connect(&authenticator, &Authenticator::signInCancelled, [this] { add("cancelled"); });
        QObject::connect(&authenticator, &Authenticator::signOutFinished, [this] { add("signedOut"); });
        QObject::connect(&authenticator, &Authenticator::signOutFailed, [this] { add("signOutFailed"); });
        QObject::connect(&authenticator, &Authenticator::accessTokenRefreshed, [this] { add("refreshed"); });
        QObject::connect(&authenticator, &Authenticator::qrCodeRequestFailed, [this] { add("qrFailed"); });
    }

    [[nodiscard]] std::vector<std::string> events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    [[nodiscard]] std::vector<SignInResult> results() const
    {
        const std::lock_guard lock(m_mutex);
        return m_results;
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_events.clear();
        m_results.clear();
    }

private:
    void add(std::string event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    mutable std::mutex m_mutex; // guards both lists
    std::vector<std::string> m_events;
    std::vector<SignInResult> m_results;
};

// Pumps the executor and the events of this (the main) thread until the predicate holds; false
// after the wait limit. The executor runs only while the predicate does not hold yet.
template <typename Predicate>
bool pumpUntil(Authenticator& authenticator, Predicate predicate)
{
    return zel::test_support::runOperationsUntil(authenticator.executor(), predicate);
}

// Pumps until the executor has nothing left.
inline bool pumpUntilIdle(Authenticator& authenticator)
{
    return pumpUntil(authenticator, [&authenticator] { return !authenticator.executor().hasOperations(); });
}

} // namespace zel::authentication::testing
