/*
 * Stands in for the Steam SDK where none can be had: starting it reports that no client runs,
 * listeners are dropped unstored, and each interface is a null pointer.
 */
#include "platform/steam_sdk/SteamSdk.h"

namespace platform::steam_sdk {
namespace {

// The number the SDK answers when it finds no running client to talk to.
constexpr int noSteamClient = 2;

class UnavailableSteamSdk : public SteamSdk {
public:
    // Differs from initialisationOk (0), so a caller that checks the answer sees a failed start.
    int init() override { return noSteamClient; }
    void shutdown() override { }
    void runCallbacks() override { }
    void registerCallback(GamepadTextInputListener*) override { }
    void unregisterCallback(GamepadTextInputListener*) override { }
    void registerCallResult(ApiCallHandle, EncryptedAppTicketListener*) override { }
    void unregisterCallResult(ApiCallHandle, EncryptedAppTicketListener*) override { }
    Utils* utils() override { return nullptr; }
    Input* input() override { return nullptr; }
    User* user() override { return nullptr; }
    Friends* friends() override { return nullptr; }
};

} // namespace

SteamSdk& systemSteamSdk() noexcept
{
    // Built on the first call; it holds no state that callers could disturb for one another.
    static UnavailableSteamSdk sdk;
    return sdk;
}

} // namespace platform::steam_sdk
