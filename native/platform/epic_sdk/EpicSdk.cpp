#include "platform/epic_sdk/EpicSdk.h"

namespace platform::epic_sdk {
namespace {

// The number the SDK answers when its library cannot be set up.
constexpr int notInitialised = 1;

class UnavailableEpicSdk : public EpicSdk {
public:
    int initialize(const InitializeOptions&) override { return notInitialised; }
    int shutdown() override { return notInitialised; }
    PlatformHandle createPlatform(const PlatformOptions&) override { return 0; }
    void releasePlatform(PlatformHandle) override { }
    void tickPlatform(PlatformHandle) override { }
    AuthHandle authInterface(PlatformHandle) override { return 0; }
    // There is never a platform to tick, so no login completes.
    void login(AuthHandle, const LoginOptions&, LoginCompletion) override { }
    int accountIdToString(EpicAccountId, char*, std::int32_t&) override { return notInitialised; }
    int copyIdToken(AuthHandle, const CopyTokenOptions&, const IdToken*& token) override
    {
        token = nullptr;
        return notInitialised;
    }
    void releaseIdToken(const IdToken*) override { }
    int copyUserAuthToken(AuthHandle, const CopyTokenOptions&, const UserAuthToken*& token) override
    {
        token = nullptr;
        return notInitialised;
    }
    void releaseUserAuthToken(const UserAuthToken*) override { }
};

} // namespace

EpicSdk& systemEpicSdk() noexcept
{
    static UnavailableEpicSdk sdk;
    return sdk;
}

} // namespace platform::epic_sdk
