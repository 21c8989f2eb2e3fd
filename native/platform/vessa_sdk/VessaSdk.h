#pragma once

// The group store's SDK as the launcher calls it: start and stop, the data pump, the last
// error, and the user, friends and listener-registrar interfaces. Listener callbacks arrive only
// inside processData, on the thread that pumps. A missing interface is a null pointer.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::vessa_sdk {

// The kinds of listeners the SDK tells apart when one is removed.
enum class ListenerType : int {
    Auth = 7,
    EncryptedAppTicket = 22,
};

// What the SDK was started with; the texts must outlive the start call.
struct InitOptions {
    const char* clientId = nullptr;
    const char* clientSecret = nullptr;
    const char* storagePath = nullptr;
    const char* configPath = nullptr;
    std::uint32_t flags = 0;
};

// The failure of the calling thread's last SDK call.
struct Error {
    std::string message;
};

class Listener {
public:
    virtual ~Listener() = default;
};

class AuthListener : public Listener {
public:
    virtual void onAuthSuccess() = 0;
    virtual void onAuthFailure(int reason) = 0;
    virtual void onAuthLost() = 0;
};

class EncryptedAppTicketListener : public Listener {
public:
    virtual void onEncryptedAppTicketRetrieved() = 0;
    virtual void onEncryptedAppTicketFailure(int reason) = 0;
};

class User {
public:
    virtual ~User() = default;
    [[nodiscard]] virtual bool isSignedIn() = 0;
    // Signs in through the running store client; the outcome reaches the listener.
    virtual void signInWithClient(bool requireOnline, std::uint32_t mode, AuthListener* listener) = 0;
    // The ticket, or its failure, reaches the listener; the user data travels inside the ticket.
    virtual void requestEncryptedAppTicket(
        const void* userData, std::uint32_t size, EncryptedAppTicketListener* listener)
        = 0;
    // Copies the last retrieved ticket into the buffer and tells its length; the last error
    // tells a failure (no ticket, or one larger than the capacity).
    virtual void encryptedAppTicket(void* buffer, std::uint32_t capacity, std::uint32_t* length) = 0;
};

class Friends {
public:
    virtual ~Friends() = default;
    // The signed-in player's name, UTF-8.
    [[nodiscard]] virtual std::string userName() = 0;
};

class ListenerRegistrar {
public:
    virtual ~ListenerRegistrar() = default;
    // After this returns nothing reaches the listener; a delivery to it under way on the pumping
    // thread has ended by then.
    virtual void unregisterListener(ListenerType type, Listener* listener) = 0;
};

class VessaSdk {
public:
    virtual ~VessaSdk() = default;

    virtual void init(const InitOptions& options) = 0;
    virtual void shutdown() = 0;
    // Delivers what has arrived to the listeners, on the calling thread.
    virtual void processData() = 0;
    // Empty when the calling thread's last call succeeded.
    [[nodiscard]] virtual std::optional<Error> lastError() = 0;

    [[nodiscard]] virtual User* user() = 0;
    [[nodiscard]] virtual Friends* friends() = 0;
    [[nodiscard]] virtual ListenerRegistrar* listenerRegistrar() = 0;
};

// The SDK of this system, shared by the whole process. The group store's SDK cannot be had
// here: every start fails with an error, no interface is offered and nothing is delivered.
[[nodiscard]] VessaSdk& systemVessaSdk() noexcept;

} // namespace platform::vessa_sdk
