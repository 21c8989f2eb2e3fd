#pragma once

// The Steam client's SDK as the launcher calls it: start and stop, the callback pump, the
// keyboard callback, the ticket call result and four interfaces. Callbacks and call results
// reach their listeners only inside runCallbacks, on the thread that pumps. A missing interface
// is a null pointer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::steam_sdk {

// A pending asynchronous call; 0 stands for none.
using ApiCallHandle = std::uint64_t;
// A controller seen through Steam Input; 0 stands for none.
using InputHandle = std::uint64_t;

// What init answers when the SDK runs.
inline constexpr int initialisationOk = 0;
// The result of an answered call that succeeded.
inline constexpr int resultOk = 1;

// The kinds of controllers Steam Input reports.
namespace input_types {
inline constexpr int unknown = 0;
inline constexpr int steamController = 1;
inline constexpr int xbox360 = 2;
inline constexpr int xboxOne = 3;
inline constexpr int genericXInput = 4;
inline constexpr int ps4 = 5;
inline constexpr int ps5 = 13;
inline constexpr int steamDeck = 14;
} // namespace input_types

enum class TextInputMode : int {
    Normal = 0,
    Password = 1,
};

enum class TextInputLineMode : int {
    SingleLine = 0,
    MultipleLines = 1,
};

// The Steam keyboard was closed.
struct GamepadTextInputDismissed {
    bool submitted = false;
    std::uint32_t submittedTextLength = 0;
};

// The answer to an encrypted app ticket request.
struct EncryptedAppTicketResponse {
    int result = 0;
};

// Severity and text of a message of the SDK.
using WarningMessageHook = std::function<void(int severity, const char* text)>;

class Utils {
public:
    virtual ~Utils() = default;
    virtual void setWarningMessageHook(WarningMessageHook hook) = 0;
    virtual bool showGamepadTextInput(TextInputMode mode, TextInputLineMode lineMode, const std::string& description,
        std::uint32_t maximumCharacters, const std::string& existingText)
        = 0;
    [[nodiscard]] virtual std::uint32_t enteredGamepadTextLength() = 0;
    // Fills at most size bytes of the buffer; false when there is no text to read.
    virtual bool enteredGamepadTextInput(char* buffer, std::uint32_t size) = 0;
    [[nodiscard]] virtual bool isSteamRunningOnSteamDeck() = 0;
    virtual void setGameLauncherMode(bool enabled) = 0;
    [[nodiscard]] virtual bool isOverlayEnabled() = 0;
};

class Input {
public:
    virtual ~Input() = default;
    virtual bool init(bool explicitlyCallRunFrame) = 0;
    virtual bool shutdown() = 0;
    [[nodiscard]] virtual InputHandle controllerForGamepadIndex(int index) = 0;
    [[nodiscard]] virtual int inputTypeForHandle(InputHandle handle) = 0;
};

class User {
public:
    virtual ~User() = default;
    // Answers the call's handle, whose result arrives through registerCallResult.
    virtual ApiCallHandle requestEncryptedAppTicket(const void* userData, int size) = 0;
    // Copies the last received ticket into the buffer; false when there is none or it does not fit.
    virtual bool encryptedAppTicket(void* buffer, int bufferSize, std::uint32_t& ticketSize) = 0;
};

class Friends {
public:
    virtual ~Friends() = default;
    [[nodiscard]] virtual std::string personaName() = 0;
    virtual void activateGameOverlayToStore(std::uint32_t appId, int flag) = 0;
};

class GamepadTextInputListener {
public:
    virtual ~GamepadTextInputListener() = default;
    virtual void onGamepadTextInputDismissed(const GamepadTextInputDismissed& record) = 0;
};

class EncryptedAppTicketListener {
public:
    virtual ~EncryptedAppTicketListener() = default;
    virtual void onEncryptedAppTicketResponse(const EncryptedAppTicketResponse& response, bool ioFailure) = 0;
};

class SteamSdk {
public:
    virtual ~SteamSdk() = default;

    // initialisationOk when the SDK runs; any other number is a failure.
    virtual int init() = 0;
    virtual void shutdown() = 0;
    // Delivers what has arrived to the registered listeners, on the calling thread.
    virtual void runCallbacks() = 0;

    virtual void registerCallback(GamepadTextInputListener* listener) = 0;
    virtual void unregisterCallback(GamepadTextInputListener* listener) = 0;
    virtual void registerCallResult(ApiCallHandle call, EncryptedAppTicketListener* listener) = 0;
    virtual void unregisterCallResult(ApiCallHandle call, EncryptedAppTicketListener* listener) = 0;

    [[nodiscard]] virtual Utils* utils() = 0;
    [[nodiscard]] virtual Input* input() = 0;
    [[nodiscard]] virtual User* user() = 0;
    [[nodiscard]] virtual Friends* friends() = 0;
};

// The SDK of this system, shared by the whole process. The Steam SDK cannot be had here: it
// answers as an SDK that fails to start, offers no interfaces and delivers nothing.
[[nodiscard]] SteamSdk& systemSteamSdk() noexcept;

} // namespace platform::steam_sdk
