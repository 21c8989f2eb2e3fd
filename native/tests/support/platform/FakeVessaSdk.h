/*
 * Stands in for the Vessa SDK in tests: a test scripts answers, code under test calls through the
 * VessaSdk interface, and the test reads back the calls. Requests report problems through an error
 * stored for the calling thread, not through a return value. An accepted request registers its
 * listener and, unless scripted otherwise, queues an outcome that the next processData delivers.
 * Listeners stay registered after delivery until they are removed through the registrar. Two locks
 * share the work: one guards the state, while the other makes a removal on another thread wait for
 * a running delivery.
 */
#pragma once

#include "platform/vessa_sdk/VessaSdk.h"
#include "tests/support/platform/FakeStateLock.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::vessa_sdk {

// An SDK whose answers a test scripts. Outcomes, queued by the test or answered to a request as
// scripted, reach the listeners only inside processData, as with the real SDK. Any thread may
// call it; listeners are called without the fake's state lock held, so they may call back into
// it. The last error is kept per thread.
class FakeVessaSdk : public VessaSdk {
public:
    // What the fake answers, inside the next processData, to each request.
    enum class Answer {
        // A request scripted with this registers its listener but queues no outcome, which leaves
        // it pending until the test queues one itself.
        None,
        Success,
        Failure,
    };

    // What one init call passed in, held as owned strings because the options carry plain
    // pointers. A null text is stored as empty, so a test cannot tell the two apart; for the
    // config path only its presence is kept.
    struct StartOptions {
        std::string clientId;
        std::string clientSecret;
        std::string storagePath;
        bool configPathSet;
        std::uint32_t flags;
    };

    struct SignInCall {
        bool requireOnline;
        std::uint32_t mode;
    };

    // The reason handed to the listener on each scripted failure, public so that tests can compare
    // against it.
    static constexpr int failureReason = 5;

    // --- scripting ---------------------------------------------------------------------------

    void setInitError(std::optional<std::string> message)
    {
        // An empty optional makes init succeed. Since init returns nothing, the message is seen
        // through lastError on the thread that called init.
        m_lock.locked([&] { m_initError = std::move(message); });
    }
    void setInterfacesPresent(bool user, bool friends, bool registrar)
    {
        m_lock.locked([&] {
            m_userPresent = user;
            m_friendsPresent = friends;
            m_registrarPresent = registrar;
        });
    }
    void setSignedIn(bool signedIn)
    {
        // Changes the flag without telling any listener. A sign-in success or an auth loss
        // delivered later overwrites it.
        m_lock.locked([&] { m_signedIn = signedIn; });
    }
    void setSignInCallError(std::optional<std::string> message)
    {
        // While a message is set, signInWithClient is recorded but neither registers its listener
        // nor queues an answer.
        m_lock.locked([&] { m_signInCallError = std::move(message); });
    }
    void setSignInAnswer(Answer answer)
    {
        // Read at the moment of the request, so changing it later does not alter an outcome that
        // is already queued.
        m_lock.locked([&] { m_signInAnswer = answer; });
    }
    void setUserName(std::string name)
    {
        m_lock.locked([&] { m_userName = std::move(name); });
    }
    void setTicketCallError(std::optional<std::string> message)
    {
        m_lock.locked([&] { m_ticketCallError = std::move(message); });
    }
    void setTicketAnswer(Answer answer)
    {
        m_lock.locked([&] { m_ticketAnswer = answer; });
    }
    // What a retrieved ticket holds; a failing copy reports an error instead.
    void setTicket(std::string bytes, bool copyFails = false)
    {
        m_lock.locked([&] {
            m_ticket = std::move(bytes);
            m_ticketCopyFails = copyFails;
        });
    }

    void queueSignInOutcome(Answer answer)
    {
        // Needs no request beforehand. In deliver, any answer other than Success arrives as a
        // failure.
        m_lock.locked([&] { m_pending.push_back({Kind::SignIn, answer}); });
    }
    void queueTicketOutcome(Answer answer)
    {
        m_lock.locked([&] { m_pending.push_back({Kind::Ticket, answer}); });
    }
    void queueAuthLost()
    {
        // The answer is a placeholder; deliver does not look at it for this kind.
        m_lock.locked([&] { m_pending.push_back({Kind::AuthLost, Answer::None}); });
    }

    // --- what was called ---------------------------------------------------------------------

    [[nodiscard]] int initCalls() const
    {
        // Derived from the recorded starts, so a start that reported an error counts as well.
        return m_lock.read([&] { return static_cast<int>(m_starts.size()); });
    }
    [[nodiscard]] std::vector<StartOptions> starts() const
    {
        return m_lock.read([&] { return m_starts; });
    }
    [[nodiscard]] int shutdownCalls() const
    {
        return m_lock.read([&] { return m_shutdownCalls; });
    }
    [[nodiscard]] std::vector<SignInCall> signInCalls() const
    {
        return m_lock.read([&] { return m_signInCalls; });
    }
    [[nodiscard]] std::vector<std::string> ticketRequests() const
    {
        return m_lock.read([&] { return m_ticketRequests; });
    }
    [[nodiscard]] int copyCalls() const
    {
        // Counts attempts to copy the ticket, failed ones included.
        return m_lock.read([&] { return m_copyCalls; });
    }
    [[nodiscard]] int userNameCalls() const
    {
        return m_lock.read([&] { return m_userNameCalls; });
    }
    // Every SDK call made, start and shutdown included.
    [[nodiscard]] int totalCalls() const
    {
        // lastError and the three interface accessors do not add to this count, so looking at an
        // error or fetching an interface leaves it unchanged.
        return m_lock.read([&] { return m_totalCalls; });
    }
    [[nodiscard]] int registeredListeners(ListenerType type) const
    {
        return m_lock.read([&] {
            return static_cast<int>(std::count_if(m_listeners.begin(), m_listeners.end(),
                [type](const Registered& registered) { return registered.type == type; }));
        });
    }
    [[nodiscard]] std::vector<ListenerType> removals() const
    {
        // Holds one entry for each unregisterListener call, in order, even when the call matched
        // no registration.
        return m_lock.read([&] { return m_removals; });
    }

    // --- the SDK -----------------------------------------------------------------------------

    void init(const InitOptions& options) override
    {
        m_lock.locked([&] {
            ++m_totalCalls;
            m_starts.push_back({text(options.clientId), text(options.clientSecret), text(options.storagePath),
                options.configPath != nullptr, options.flags});
            // Sets the scripted error or, when there is none, clears what an earlier call left on
            // this thread.
            setError(m_initError);
        });
    }
    void shutdown() override
    {
        m_lock.locked([&] {
            ++m_totalCalls;
            ++m_shutdownCalls;
            // The empty braces make an empty optional, which clears this thread's error.
            // Listeners, queued outcomes and the signed-in flag are left alone, so a test can
            // inspect them after shutdown.
            setError({});
        });
    }

    void processData() override
    {
        std::deque<Pending> pending;
        m_lock.locked([&] {
            ++m_totalCalls;
            // Cleared before delivery, not after it, so an error raised by a call that a listener
            // makes on this thread can still be read once processData returns.
            setError({});
            // A request made by a listener during this round queues into the emptied m_pending, so
            // its answer comes with the next processData and the loop cannot feed itself.
            pending.swap(m_pending);
        });
        for (const Pending& item : pending) {
            deliver(item);
        }
    }

    std::optional<Error> lastError() override
    {
        return m_lock.read([&]() -> std::optional<Error> {
            // A thread that has made no calls has no entry, and one whose last call succeeded has
            // an empty entry; both give no error. Reading does not clear the error.
            const auto found = m_errors.find(std::this_thread::get_id());
            return found == m_errors.end() ? std::nullopt : found->second;
        });
    }

    User* user() override
    {
        // The flag decides between the object and null. The accessor leaves the thread's last
        // error as it was.
        return m_lock.read([&] { return m_userPresent; }) ? &m_user : nullptr;
    }
    Friends* friends() override
    {
        return m_lock.read([&] { return m_friendsPresent; }) ? &m_friends : nullptr;
    }
    ListenerRegistrar* listenerRegistrar() override
    {
        return m_lock.read([&] { return m_registrarPresent; }) ? &m_registrar : nullptr;
    }

private:
    enum class Kind {
        SignIn,
        Ticket,
        AuthLost,
    };

    struct Pending {
        Kind kind;
        Answer answer;
    };

    // The type says which listener class the pointer really refers to; deliver relies on it when
    // it casts back.
    struct Registered {
        ListenerType type;
        Listener* listener;
    };

    // Building a std::string from a null pointer is undefined, so null is turned into an empty
    // string first.
    static std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

    // Under the state lock.
    void setError(const std::optional<std::string>& message)
    {
        if (message) {
            // Writes the calling thread's entry only, so a failure on one thread does not show up
            // on another.
            m_errors[std::this_thread::get_id()] = Error{*message};
        } else {
            m_errors[std::this_thread::get_id()] = std::nullopt;
        }
    }

    // Under the state lock.
    void addListener(ListenerType type, Listener* listener)
    {
        // Compares the pointer alone, so repeating a request with the same listener leaves one
        // entry and each outcome reaches it once. The type from the first registration stays.
        const bool known = std::any_of(m_listeners.begin(), m_listeners.end(),
            [&](const Registered& registered) { return registered.listener == listener; });
        if (!known) {
            m_listeners.push_back({type, listener});
        }
    }

    void deliver(const Pending& item)
    {
        // Held while a listener runs, so that a removal on another thread waits for it.
        const std::lock_guard delivery(m_deliveryMutex);
        // Sign-in outcomes and auth loss go to the same listeners; only ticket outcomes go to the
        // ticket ones.
        const ListenerType type = item.kind == Kind::Ticket ? ListenerType::EncryptedAppTicket : ListenerType::Auth;
        // The signed-in flag changes before the listeners run, so isSignedIn called from
        // onAuthSuccess already gives true. This happens even with no listener registered, and a
        // failed sign-in leaves the flag as it was. The targets are copied because callbacks run
        // without the state lock and may change the list.
        const std::vector<Listener*> targets = m_lock.read([&] {
            if (item.kind == Kind::SignIn && item.answer == Answer::Success) {
                m_signedIn = true;
            }
            if (item.kind == Kind::AuthLost) {
                m_signedIn = false;
            }
            std::vector<Listener*> found;
            for (const Registered& registered : m_listeners) {
                if (registered.type == type) {
                    found.push_back(registered.listener);
                }
            }
            return found;
        });
        for (Listener* listener : targets) {
            // A listener removed by an earlier delivery of this round is skipped.
            const bool stillThere = m_lock.read([&] {
                return std::any_of(m_listeners.begin(), m_listeners.end(),
                    [&](const Registered& registered) { return registered.listener == listener; });
            });
            if (!stillThere) {
                continue;
            }
            if (item.kind == Kind::Ticket) {
                // The cast holds because entries of this type come only from
                // requestEncryptedAppTicket, which takes an EncryptedAppTicketListener. A new way
                // of registering must keep type and class paired.
                auto* ticketListener = static_cast<EncryptedAppTicketListener*>(listener);
                if (item.answer == Answer::Success) {
                    ticketListener->onEncryptedAppTicketRetrieved();
                } else {
                    ticketListener->onEncryptedAppTicketFailure(failureReason);
                }
                continue;
            }
            // Entries of type Auth come only from signInWithClient, so the pointer is an
            // AuthListener.
            auto* authListener = static_cast<AuthListener*>(listener);
            if (item.kind == Kind::AuthLost) {
                authListener->onAuthLost();
            } else if (item.answer == Answer::Success) {
                authListener->onAuthSuccess();
            } else {
                authListener->onAuthFailure(failureReason);
            }
        }
    }

    class FakeUser : public User {
    public:
        explicit FakeUser(FakeVessaSdk& sdk)
            : m_sdk(sdk)
        {
        }
        bool isSignedIn() override
        {
            // Counts as an SDK call, so it also replaces this thread's last error with none.
            return m_sdk.m_lock.read([&] {
                ++m_sdk.m_totalCalls;
                m_sdk.setError({});
                return m_sdk.m_signedIn;
            });
        }
        void signInWithClient(bool requireOnline, std::uint32_t mode, AuthListener* listener) override
        {
            m_sdk.m_lock.locked([&] {
                ++m_sdk.m_totalCalls;
                // Recorded before the scripted error is looked at, so refused calls appear in
                // signInCalls too.
                m_sdk.m_signInCalls.push_back({requireOnline, mode});
                m_sdk.setError(m_sdk.m_signInCallError);
                if (!m_sdk.m_signInCallError) {
                    m_sdk.addListener(ListenerType::Auth, listener);
                    if (m_sdk.m_signInAnswer != Answer::None) {
                        // Pushed directly because the state lock is already held; calling
                        // queueSignInOutcome here would lock the same non-recursive mutex twice.
                        m_sdk.m_pending.push_back({Kind::SignIn, m_sdk.m_signInAnswer});
                    }
                }
            });
        }
        void requestEncryptedAppTicket(
            const void* userData, std::uint32_t size, EncryptedAppTicketListener* listener) override
        {
            m_sdk.m_lock.locked([&] {
                ++m_sdk.m_totalCalls;
                // Takes exactly size bytes, zero bytes included, and records the request even when
                // it is about to be refused.
                m_sdk.m_ticketRequests.emplace_back(static_cast<const char*>(userData), size);
                m_sdk.setError(m_sdk.m_ticketCallError);
                if (!m_sdk.m_ticketCallError) {
                    m_sdk.addListener(ListenerType::EncryptedAppTicket, listener);
                    if (m_sdk.m_ticketAnswer != Answer::None) {
                        m_sdk.m_pending.push_back({Kind::Ticket, m_sdk.m_ticketAnswer});
                    }
                }
            });
        }
        void encryptedAppTicket(void* buffer, std::uint32_t capacity, std::uint32_t* length) override
        {
            m_sdk.m_lock.locked([&] {
                ++m_sdk.m_totalCalls;
                ++m_sdk.m_copyCalls;
                // The ticket must fit whole: 10 bytes fail with a capacity of 8 and pass with 10.
                // On failure buffer and length stay untouched, and the error is the only sign of
                // it.
                if (m_sdk.m_ticketCopyFails || m_sdk.m_ticket.size() > capacity) {
                    m_sdk.setError(std::string("The ticket could not be copied."));
                    return;
                }
                std::memcpy(buffer, m_sdk.m_ticket.data(), m_sdk.m_ticket.size());
                *length = static_cast<std::uint32_t>(m_sdk.m_ticket.size());
                m_sdk.setError({});
            });
        }

    private:
        FakeVessaSdk& m_sdk;
    };

    class FakeFriends : public Friends {
    public:
        explicit FakeFriends(FakeVessaSdk& sdk)
            : m_sdk(sdk)
        {
        }
        std::string userName() override
        {
            return m_sdk.m_lock.read([&] {
                ++m_sdk.m_totalCalls;
                ++m_sdk.m_userNameCalls;
                m_sdk.setError({});
                return m_sdk.m_userName;
            });
        }

    private:
        FakeVessaSdk& m_sdk;
    };

    class FakeRegistrar : public ListenerRegistrar {
    public:
        explicit FakeRegistrar(FakeVessaSdk& sdk)
            : m_sdk(sdk)
        {
        }
        void unregisterListener(ListenerType type, Listener* listener) override
        {
            // Once this returns on another thread, no delivery is still inside the listener. The
            // price is that the caller must not hold a lock which that listener's callback needs,
            // or the two wait for each other. From inside a callback the mutex is already owned by
            // this thread and does not block.
            const std::lock_guard delivery(m_sdk.m_deliveryMutex);
            m_sdk.m_lock.locked([&] {
                ++m_sdk.m_totalCalls;
                m_sdk.m_removals.push_back(type);
                // Type and pointer must both match, so a ticket listener named with type Auth
                // stays registered. The call is still recorded and reports no error.
                std::erase_if(m_sdk.m_listeners, [&](const Registered& registered) {
                    return registered.type == type && registered.listener == listener;
                });
                m_sdk.setError({});
            });
        }

    private:
        FakeVessaSdk& m_sdk;
    };

    // Taken before the state lock, never after it. Recursive: a listener may remove itself.
    std::recursive_mutex m_deliveryMutex;
    // Guards every member below except the interface objects, which hold no state.
    zel::test_support::FakeStateLock m_lock;
    std::optional<std::string> m_initError;
    bool m_userPresent = true;
    bool m_friendsPresent = true;
    bool m_registrarPresent = true;
    bool m_signedIn = false;
    std::optional<std::string> m_signInCallError;
    // Unscripted requests are answered with success at the next processData, so a test scripts
    // only the cases that should go differently.
    Answer m_signInAnswer = Answer::Success;
    std::string m_userName;
    std::optional<std::string> m_ticketCallError;
    Answer m_ticketAnswer = Answer::Success;
    std::string m_ticket;
    bool m_ticketCopyFails = false;
    std::vector<StartOptions> m_starts;
    int m_shutdownCalls = 0;
    std::vector<SignInCall> m_signInCalls;
    std::vector<std::string> m_ticketRequests;
    int m_copyCalls = 0;
    int m_userNameCalls = 0;
    int m_totalCalls = 0;
    // Kept in registration order, which is also the order of delivery. The pointers are not owned.
    std::vector<Registered> m_listeners;
    std::vector<ListenerType> m_removals;
    // Gains an entry when a thread first makes a call that sets or clears the error; entries stay
    // for the life of the fake.
    std::map<std::thread::id, std::optional<Error>> m_errors;
    std::deque<Pending> m_pending;

    // Each stores a reference to this fake and nothing else, so the fake has to stay at one
    // address.
    FakeUser m_user{*this};
    FakeFriends m_friends{*this};
    FakeRegistrar m_registrar{*this};
};

} // namespace platform::vessa_sdk
