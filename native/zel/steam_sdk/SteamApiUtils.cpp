#include "zel/steam_sdk/SteamApiUtils.h"

#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"

#include <exception>
#include <string>

namespace zel::steam_sdk {

namespace sdk = ::platform::steam_sdk;

namespace {

constexpr const char* steamDeckName = "SteamDeck";
// What the game is told for every other controller.
constexpr const char* xbox360Name = "Xbox360";

// Runs on the thread on which the SDK reports.
void logSteamWarning(int severity, const char* text)
{
    const std::string message = text == nullptr ? std::string() : std::string(text);
    switch (severity) {
    case 0:
        logging::logInformation("Steam log message '{}'.", message);
        break;
    case 1:
        logging::logWarning("Steam log message '{}'.", message);
        break;
    default:
        logging::logError("Unknown steam log level. Steam log message, '{}'.", message);
        break;
    }
}

} // namespace

const char* controllerTypeLabel(int inputType) noexcept
{
    switch (inputType) {
    case sdk::input_types::unknown:
        return "Unknown";
    case sdk::input_types::steamController:
        return "SteamController";
    case sdk::input_types::xbox360:
        return "XBox360";
    case sdk::input_types::xboxOne:
        return "XBoxOne";
    case sdk::input_types::genericXInput:
        return "XInput";
    case sdk::input_types::ps4:
        return "PS4";
    case sdk::input_types::ps5:
        return "PS5";
    case sdk::input_types::steamDeck:
        return steamDeckName;
    default:
        return "NotSupported";
    }
}

SteamApiUtils::KeyboardCallback::KeyboardCallback(sdk::SteamSdk& steamSdk, sdk::GamepadTextInputListener* listener)
    : m_sdk(steamSdk)
    , m_listener(listener)
{
    m_sdk.registerCallback(m_listener);
}

SteamApiUtils::KeyboardCallback::~KeyboardCallback()
{
    m_sdk.unregisterCallback(m_listener);
}

SteamApiUtils::SteamApiUtils(sdk::SteamSdk& steamSdk, bool debugIsOnSteamDeck, QObject* parent)
    : QObject(parent)
    , m_keyboardCallback(steamSdk, this)
    , m_utils(steamSdk.utils())
    , m_input(nullptr)
    , m_debugIsOnSteamDeck(debugIsOnSteamDeck)
{
    if (m_utils == nullptr) {
        throw error_handling::TracedError("Failed to retrieve the SteamUtils object..");
    }
    logging::logTrace("Retrieving the SteamUtils object was successful.");
    m_input = steamSdk.input();
    if (m_input == nullptr) {
        throw error_handling::TracedError("Failed to retrieve the SteamInput object.");
    }
    logging::logTrace("Retrieving the SteamInput object was successful.");
    m_input->init(false);
    m_utils->setWarningMessageHook(&logSteamWarning);
}

SteamApiUtils::~SteamApiUtils()
{
    m_input->shutdown();
}

bool SteamApiUtils::isOnSteamDeck() const
{
    return m_utils->isSteamRunningOnSteamDeck() || m_debugIsOnSteamDeck;
}

bool SteamApiUtils::isOverlayEnabled() const
{
    return m_utils->isOverlayEnabled();
}

void SteamApiUtils::onVirtualKeyboardRequested(QString fieldName, uint32_t maxLength, bool isPassword)
{
    const bool shown
        = m_utils->showGamepadTextInput(isPassword ? sdk::TextInputMode::Password : sdk::TextInputMode::Normal,
            sdk::TextInputLineMode::SingleLine, fieldName.toStdString(), maxLength, std::string());
    logging::logDebug("Showing the Steam gamepad text input returned '{}'.", shown);
}

void SteamApiUtils::onGamepadTextInputDismissed(const sdk::GamepadTextInputDismissed& record)
{
    logging::logDebug("Getting the Steam gamepad input finished.");
    if (!record.submitted) {
        logging::logDebug("The user dismissed text input.");
        emit enteredGamepadText({});
        return;
    }
    const std::uint32_t length = m_utils->enteredGamepadTextLength();
    std::string text(length, '\0');
    if (!m_utils->enteredGamepadTextInput(text.data(), length)) {
        logging::logError("Failed to get user input from Steam API.");
        emit enteredGamepadText({});
        return;
    }
    // The SDK counts the terminating zero and may pad with more; none of them reach the page.
    const auto end = text.find_last_not_of('\0');
    text.erase(end == std::string::npos ? 0 : end + 1);
    // The text itself may be a password and is never logged.
    logging::logDebug("Steam API: successfully retrieved user input from the virtual keyboard.");
    emit enteredGamepadText(fundamentals::Optional<std::string>(std::move(text)));
}

void SteamApiUtils::enableGameLauncherMode()
{
    setGameLauncherMode(true);
}

void SteamApiUtils::disableGameLauncherMode()
{
    setGameLauncherMode(false);
}

void SteamApiUtils::setGameLauncherMode(bool enabled)
{
    logging::logDebug("{} the Steam API Game Launcher mode.", enabled ? "Enabling" : "Disabling");
    try {
        m_utils->setGameLauncherMode(enabled);
    } catch (const std::exception& error) {
        logging::logError("Changing the Steam API Game Launcher mode failed. Given the reason: '{}'.", error.what());
        emit settingGameLauncherModeFailed();
        return;
    }
    emit settingGameLauncherModeSucceeded();
}

void SteamApiUtils::onGamepadButtonAChanged(bool newValue, int controllerId)
{
    if (!isOnSteamDeck()) {
        logging::logDebug("Gamepad button A changed, but not on Steam Deck, ignoring.");
        return;
    }
    if (!newValue) {
        logging::logDebug("Gamepad button A was released, ignoring...");
        return;
    }
    const sdk::InputHandle handle = m_input->controllerForGamepadIndex(controllerId);
    if (handle == 0) {
        logging::logDebug("Gamepad {} is not connected via SteamInput.", controllerId);
        return;
    }
    const int inputType = m_input->inputTypeForHandle(handle);
    if (inputType == sdk::input_types::steamDeck) {
        logging::logInformation("SteamInput: 'SteamDeck' gamepad detected and passing as {}.", steamDeckName);
        emit steamInputGamepadUsed(QString::fromLatin1(steamDeckName));
        return;
    }
    logging::logInformation(
        "SteamInput: '{}' gamepad detected, but passing as {}.", controllerTypeLabel(inputType), xbox360Name);
    emit steamInputGamepadUsed(QString::fromLatin1(xbox360Name));
}

std::unique_ptr<SteamApiUtils> createSteamApiUtils(
    bool steamApiRunning, bool debugIsOnSteamDeck, QObject* parent, sdk::SteamSdk& steamSdk)
{
    if (!steamApiRunning) {
        logging::logDebug("Steam API is disabled, won't use Steam Utils.");
        return {};
    }
    try {
        return std::make_unique<SteamApiUtils>(steamSdk, debugIsOnSteamDeck, parent);
    } catch (const error_handling::TracedError& error) {
        logging::logError("Steam Utils initialization failed: {}.", error.message());
        return {};
    }
}

std::unique_ptr<SteamApiUtils> createSteamApiUtils(bool steamApiRunning, bool debugIsOnSteamDeck, QObject* parent)
{
    return createSteamApiUtils(steamApiRunning, debugIsOnSteamDeck, parent, sdk::systemSteamSdk());
}

} // namespace zel::steam_sdk
