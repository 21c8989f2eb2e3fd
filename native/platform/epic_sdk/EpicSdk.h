#pragma once

// The Epic online services SDK as the launcher calls it: start and stop, one platform with its
// tick, the auth interface's login and the two token copies. The login's completion reaches its
// handler only inside tickPlatform, on the thread that ticks. Handles are plain numbers; 0 stands
// for none.

#include <cstdint>
#include <functional>
#include <string>

namespace platform::epic_sdk {

using PlatformHandle = std::uint64_t;
using AuthHandle = std::uint64_t;
using EpicAccountId = std::uint64_t;

// The result of every call that succeeded; any other number is a failure.
inline constexpr int resultSuccess = 0;
// What accountIdToString answers when the buffer is too small for the id.
inline constexpr int resultLimitExceeded = 3;

// The credential kinds of a login.
namespace credential_types {
inline constexpr int exchangeCode = 1;
inline constexpr int persistentAuth = 2;
} // namespace credential_types

// The scopes a login asks for.
namespace scope_flags {
inline constexpr std::uint32_t basicProfile = 0x1;
inline constexpr std::uint32_t friendsList = 0x2;
inline constexpr std::uint32_t presence = 0x4;
} // namespace scope_flags

struct InitializeOptions {
    int apiVersion = 0;
    std::string productName;
    std::string productVersion;
};

// Only what the launcher sets; everything else of the platform is left at zero or absent.
struct PlatformOptions {
    int apiVersion = 0;
    std::string productId;
    std::string sandboxId;
    std::string clientId;
    std::string clientSecret;
    std::string deploymentId;
};

struct Credentials {
    int apiVersion = 0;
    // Absent members are passed as null texts.
    const std::string* id = nullptr;
    const std::string* token = nullptr;
    int type = 0;
};

struct LoginOptions {
    int apiVersion = 0;
    Credentials credentials;
    std::uint32_t scopeFlags = 0;
};

struct LoginCallbackInfo {
    int resultCode = 0;
    EpicAccountId localUserId = 0;
};

// Called once per login, inside tickPlatform. What it captures lives as long as the SDK keeps it.
using LoginCompletion = std::function<void(const LoginCallbackInfo& info)>;

struct CopyTokenOptions {
    int apiVersion = 0;
    EpicAccountId accountId = 0;
};

// A copy of the user's id token, released with releaseIdToken.
struct IdToken {
    EpicAccountId accountId = 0;
    std::string jsonWebToken;
};

// A copy of the user's auth token, released with releaseUserAuthToken.
struct UserAuthToken {
    std::string accessToken;
    std::string refreshToken;
};

class EpicSdk {
public:
    virtual ~EpicSdk() = default;

    virtual int initialize(const InitializeOptions& options) = 0;
    virtual int shutdown() = 0;

    // 0 when no platform could be created.
    virtual PlatformHandle createPlatform(const PlatformOptions& options) = 0;
    virtual void releasePlatform(PlatformHandle platform) = 0;
    // Delivers what has arrived to its handlers, on the calling thread.
    virtual void tickPlatform(PlatformHandle platform) = 0;
    // 0 when the platform has none.
    virtual AuthHandle authInterface(PlatformHandle platform) = 0;

    virtual void login(AuthHandle auth, const LoginOptions& options, LoginCompletion completion) = 0;
    // Writes the id's text and a terminating zero; length holds the buffer's size on the way in
    // and the bytes written, zero included, on the way out.
    virtual int accountIdToString(EpicAccountId accountId, char* buffer, std::int32_t& length) = 0;

    virtual int copyIdToken(AuthHandle auth, const CopyTokenOptions& options, const IdToken*& token) = 0;
    virtual void releaseIdToken(const IdToken* token) = 0;
    virtual int copyUserAuthToken(AuthHandle auth, const CopyTokenOptions& options, const UserAuthToken*& token) = 0;
    virtual void releaseUserAuthToken(const UserAuthToken* token) = 0;
};

// The SDK of this system, shared by the whole process. The Epic SDK cannot be had here: it
// answers as an SDK that cannot be initialised and creates no platform.
[[nodiscard]] EpicSdk& systemEpicSdk() noexcept;

} // namespace platform::epic_sdk
