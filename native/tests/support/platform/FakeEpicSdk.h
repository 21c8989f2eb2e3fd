/*
 * Stands in for the SDK with scripted results and a log of the calls it receives. Each SDK method
 * first logs its name and tells the observer, then reads the scripted state under one shared lock.
 * Logins and their answers wait in two queues that tickPlatform pairs from the front, so a
 * completion runs only after a login, a queued answer and a tick. Token copies are heap objects
 * the fake tracks until the matching release method gets them back.
 */
#pragma once

#include "platform/epic_sdk/EpicSdk.h"
#include "tests/support/platform/FakeStateLock.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::epic_sdk {

// An SDK whose answers a test scripts. Login answers that a test queues reach the login's
// completion only inside tickPlatform, as with the real SDK, in the order of the logins. Any
// thread may call it; completions and the call observer run without the fake's lock held.
class FakeEpicSdk : public EpicSdk {
public:
    // Both handles are non-zero, since 0 is what createPlatform and authInterface answer when they
    // refuse.
    static constexpr PlatformHandle platformHandle = 0x5100;
    static constexpr AuthHandle authHandle = 0x5200;

    // A login as the SDK received it, with the credential texts copied.
    struct LoginRecord {
        AuthHandle auth = 0;
        int apiVersion = 0;
        int credentialsApiVersion = 0;
        int credentialType = 0;
        // Empty when the login passed a null pointer, which keeps "not given" apart from an empty
        // text.
        std::optional<std::string> id;
        std::optional<std::string> token;
        std::uint32_t scopeFlags = 0;
    };

    struct CopyRecord {
        AuthHandle auth = 0;
        CopyTokenOptions options;
    };

    // --- scripting ---------------------------------------------------------------------------

    void setInitializeResult(int result)
    {
        m_lock.locked([&] { m_initializeResult = result; });
    }
    void setShutdownResult(int result)
    {
        m_lock.locked([&] { m_shutdownResult = result; });
    }
    void setCreatesPlatform(bool value)
    {
        m_lock.locked([&] { m_createsPlatform = value; });
    }
    void setAuthInterfacePresent(bool value)
    {
        m_lock.locked([&] { m_authPresent = value; });
    }
    // The answer of accountIdToString; texts that do not fit the caller's buffer answer
    // resultLimitExceeded.
    void setAccountIdToStringResult(int result)
    {
        m_lock.locked([&] { m_toStringResult = result; });
    }
    void setIdToken(std::string jsonWebToken, int result = resultSuccess)
    {
        // Text and result change under one lock, so a copy running on another thread never sees
        // the new token with the old result.
        m_lock.locked([&] {
            m_idToken = std::move(jsonWebToken);
            m_copyIdTokenResult = result;
        });
    }
    void setRefreshToken(std::string refreshToken, int result = resultSuccess)
    {
        m_lock.locked([&] {
            m_refreshToken = std::move(refreshToken);
            m_copyUserAuthTokenResult = result;
        });
    }
    // Told the name of every SDK call as it is made, on the calling thread.
    void setCallObserver(std::function<void(const std::string&)> observer)
    {
        m_lock.locked([&] { m_observer = std::move(observer); });
    }

    // Answers the oldest login not yet answered, at the next tick.
    void queueLoginAnswer(int resultCode, EpicAccountId accountId)
    {
        // An answer may be queued before its login arrives; it then stays until a tick finds a
        // login to pair it with.
        m_lock.locked([&] { m_answers.push_back({resultCode, accountId}); });
    }

    // --- what was called ---------------------------------------------------------------------

    [[nodiscard]] std::vector<std::string> calls() const
    {
        return m_lock.read([&] { return m_calls; });
    }
    [[nodiscard]] int count(const std::string& call) const
    {
        return m_lock.read([&] { return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), call)); });
    }
    [[nodiscard]] std::vector<InitializeOptions> initializeOptions() const
    {
        return m_lock.read([&] { return m_initializeOptions; });
    }
    [[nodiscard]] std::vector<PlatformOptions> platformOptions() const
    {
        return m_lock.read([&] { return m_platformOptions; });
    }
    [[nodiscard]] std::vector<LoginRecord> logins() const
    {
        return m_lock.read([&] { return m_logins; });
    }
    [[nodiscard]] std::vector<CopyRecord> tokenCopies() const
    {
        return m_lock.read([&] { return m_copies; });
    }
    // Token copies handed out and not released yet.
    [[nodiscard]] int unreleasedTokens() const
    {
        // Counts both kinds of token together; 0 means that each copy handed out has come back
        // through its release method.
        return m_lock.read(
            [&] { return static_cast<int>(m_outstandingIdTokens.size() + m_outstandingAuthTokens.size()); });
    }
    // Completions the SDK still holds.
    [[nodiscard]] int pendingLogins() const
    {
        return m_lock.read([&] { return static_cast<int>(m_pending.size()); });
    }

    // The 32 hexadecimal digits an account id is written as.
    [[nodiscard]] static std::string accountIdText(EpicAccountId accountId)
    {
        // 32 digits and the closing NUL. The number is padded with leading zeros, so account 0x1a
        // becomes thirty zeros followed by "1a".
        char text[33];
        std::snprintf(text, sizeof text, "%032llx", static_cast<unsigned long long>(accountId));
        return text;
    }

    // --- the SDK -----------------------------------------------------------------------------

    int initialize(const InitializeOptions& options) override
    {
        // Comes before the lock is taken, because called locks by itself and runs the observer
        // unlocked. An observer can therefore still change the result that this very call answers;
        // the other SDK methods keep the same order.
        called("initialize");
        return m_lock.read([&] {
            m_initializeOptions.push_back(options);
            return m_initializeResult;
        });
    }
    int shutdown() override
    {
        called("shutdown");
        return m_lock.read([&] { return m_shutdownResult; });
    }
    PlatformHandle createPlatform(const PlatformOptions& options) override
    {
        called("createPlatform");
        return m_lock.read([&] {
            m_platformOptions.push_back(options);
            // As the SDK, it refuses a platform without a product.
            return m_createsPlatform && !options.productId.empty() ? platformHandle : PlatformHandle{0};
        });
    }
    // Only logged: the handle stays usable in this fake, and logins still pending are kept.
    void releasePlatform(PlatformHandle) override { called("releasePlatform"); }
    void tickPlatform(PlatformHandle platform) override
    {
        called("tickPlatform");
        // A tick for another handle is logged but delivers nothing, and the queues stay as they
        // were.
        if (platform != platformHandle) {
            return;
        }
        // Collected under the lock and run after it, so that a completion can call back into the
        // fake, for instance to copy a token. A login started from a completion joins m_pending
        // too late for this round and waits for the next tick.
        std::vector<std::pair<LoginCompletion, LoginCallbackInfo>> due;
        m_lock.locked([&] {
            // Stops at the shorter queue: with three logins and two answers, the first two logins
            // complete and the third stays pending.
            while (!m_pending.empty() && !m_answers.empty()) {
                due.emplace_back(std::move(m_pending.front()),
                    LoginCallbackInfo{m_answers.front().resultCode, m_answers.front().accountId});
                m_pending.pop_front();
                m_answers.pop_front();
            }
        });
        for (auto& [completion, info] : due) {
            completion(info);
        }
    }
    AuthHandle authInterface(PlatformHandle platform) override
    {
        called("authInterface");
        return m_lock.read([&] { return m_authPresent && platform == platformHandle ? authHandle : AuthHandle{0}; });
    }
    void login(AuthHandle auth, const LoginOptions& options, LoginCompletion completion) override
    {
        called("login");
        // The credentials arrive as pointers, so their texts are copied here; the record stays
        // valid after the caller's strings are gone.
        LoginRecord record;
        record.auth = auth;
        record.apiVersion = options.apiVersion;
        record.credentialsApiVersion = options.credentials.apiVersion;
        record.credentialType = options.credentials.type;
        if (options.credentials.id != nullptr) {
            record.id = *options.credentials.id;
        }
        if (options.credentials.token != nullptr) {
            record.token = *options.credentials.token;
        }
        record.scopeFlags = options.scopeFlags;
        // Record and completion are added in one step, so logins from several threads stand in the
        // same order in both lists.
        m_lock.locked([&] {
            m_logins.push_back(std::move(record));
            m_pending.push_back(std::move(completion));
        });
    }
    int accountIdToString(EpicAccountId accountId, char* buffer, std::int32_t& length) override
    {
        called("accountIdToString");
        // A scripted failure returns before the buffer or the length is touched.
        const int result = m_lock.read([&] { return m_toStringResult; });
        if (result != resultSuccess) {
            return result;
        }
        const std::string text = accountIdText(accountId);
        // On entry length is the room in the buffer, on success the characters written, both
        // counting the NUL. For the 32 digits a length of 33 fits, while 32 is refused with buffer
        // and length unchanged.
        if (length < static_cast<std::int32_t>(text.size() + 1)) {
            return resultLimitExceeded;
        }
        text.copy(buffer, text.size());
        buffer[text.size()] = '\0';
        length = static_cast<std::int32_t>(text.size() + 1);
        return resultSuccess;
    }
    int copyIdToken(AuthHandle auth, const CopyTokenOptions& options, const IdToken*& token) override
    {
        called("copyIdToken");
        return m_lock.read([&] {
            // Recorded before the result is looked at, so failed copies show up in tokenCopies
            // too.
            m_copies.push_back({auth, options});
            if (m_copyIdTokenResult != resultSuccess) {
                token = nullptr;
                return m_copyIdTokenResult;
            }
            // The token repeats the account id the caller asked with. It belongs to the fake's set
            // until releaseIdToken, so callers must hand it back there and not delete it.
            m_outstandingIdTokens.insert(token = new IdToken{options.accountId, m_idToken});
            return resultSuccess;
        });
    }
    void releaseIdToken(const IdToken* token) override
    {
        called("releaseIdToken");
        m_lock.locked([&] {
            // Deletes only a pointer that is still outstanding. A second release, a null or a
            // foreign pointer erases nothing and is ignored, apart from the logged call.
            if (m_outstandingIdTokens.erase(token) == 1) {
                delete token;
            }
        });
    }
    int copyUserAuthToken(AuthHandle auth, const CopyTokenOptions& options, const UserAuthToken*& token) override
    {
        called("copyUserAuthToken");
        return m_lock.read([&] {
            m_copies.push_back({auth, options});
            if (m_copyUserAuthTokenResult != resultSuccess) {
                token = nullptr;
                return m_copyUserAuthTokenResult;
            }
            // Only the refresh token is scripted; the access token is a fixed text.
            m_outstandingAuthTokens.insert(token = new UserAuthToken{"access", m_refreshToken});
            return resultSuccess;
        });
    }
    void releaseUserAuthToken(const UserAuthToken* token) override
    {
        called("releaseUserAuthToken");
        m_lock.locked([&] {
            // The same rule as for id tokens, with a set of its own: a token must go back through
            // the release method of its kind.
            if (m_outstandingAuthTokens.erase(token) == 1) {
                delete token;
            }
        });
    }

    ~FakeEpicSdk() override
    {
        // Frees what was never released, so token pointers must not be used after the fake is
        // gone. No lock is taken here, so other threads must have stopped calling by then.
        // Completions still pending are dropped without being run.
        for (const IdToken* token : m_outstandingIdTokens) {
            delete token;
        }
        for (const UserAuthToken* token : m_outstandingAuthTokens) {
            delete token;
        }
    }

    FakeEpicSdk() = default;
    // A copy would hold the same outstanding token pointers, and both destructors would delete
    // them.
    FakeEpicSdk(const FakeEpicSdk&) = delete;
    FakeEpicSdk& operator=(const FakeEpicSdk&) = delete;

private:
    void called(const std::string& name)
    {
        // The observer is copied out under the lock and run after it, so it can use the fake's own
        // methods, and setCallObserver can replace it meanwhile. The name is logged first, so
        // count already includes the current call when the observer runs.
        std::function<void(const std::string&)> observer;
        m_lock.locked([&] {
            m_calls.push_back(name);
            observer = m_observer;
        });
        if (observer) {
            observer(name);
        }
    }

    struct Answer {
        int resultCode;
        EpicAccountId accountId;
    };

    // Guards every member below.
    zel::test_support::FakeStateLock m_lock;
    int m_initializeResult = resultSuccess;
    int m_shutdownResult = resultSuccess;
    bool m_createsPlatform = true;
    bool m_authPresent = true;
    int m_toStringResult = resultSuccess;
    std::string m_idToken;
    int m_copyIdTokenResult = resultSuccess;
    std::string m_refreshToken;
    int m_copyUserAuthTokenResult = resultSuccess;
    std::function<void(const std::string&)> m_observer;
    std::vector<std::string> m_calls;
    std::vector<InitializeOptions> m_initializeOptions;
    std::vector<PlatformOptions> m_platformOptions;
    std::vector<LoginRecord> m_logins;
    std::vector<CopyRecord> m_copies;
    // Matched with m_answers by position alone: the front login gets the front answer.
    std::deque<LoginCompletion> m_pending;
    std::deque<Answer> m_answers;
    std::set<const IdToken*> m_outstandingIdTokens;
    std::set<const UserAuthToken*> m_outstandingAuthTokens;
};

} // namespace platform::epic_sdk
