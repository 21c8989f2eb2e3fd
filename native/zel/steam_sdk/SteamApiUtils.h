#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include "platform/steam_sdk/SteamSdk.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <string>

namespace zel::steam_sdk {

// The Steam client's services for the launcher's page and window: the on-screen keyboard, the
// game launcher mode, the kind of controller in use on a Steam Deck and the SDK's own messages.
// Lives on the main thread; the keyboard's answer arrives there inside the callback pump.
class SteamApiUtils : public QObject, private ::platform::steam_sdk::GamepadTextInputListener {
    Q_OBJECT

public:
    // Throws TracedError when an interface is missing; the keyboard callback is then unregistered.
    SteamApiUtils(::platform::steam_sdk::SteamSdk& sdk, bool debugIsOnSteamDeck, QObject* parent);
    ~SteamApiUtils() override;
    SteamApiUtils(const SteamApiUtils&) = delete;
    SteamApiUtils& operator=(const SteamApiUtils&) = delete;

    // Steam says so, or the launcher was told to act as on one.
    [[nodiscard]] bool isOnSteamDeck() const;
    [[nodiscard]] bool debugIsOnSteamDeck() const noexcept { return m_debugIsOnSteamDeck; }
    [[nodiscard]] bool isOverlayEnabled() const;

signals:
    // Empty when the keyboard was dismissed or its text could not be read.
    void enteredGamepadText(zel::fundamentals::Optional<std::string> value);
    void settingGameLauncherModeSucceeded();
    void settingGameLauncherModeFailed();
    // "SteamDeck" or "Xbox360".
    void steamInputGamepadUsed(QString value);

public slots:
    void onVirtualKeyboardRequested(QString fieldName, uint32_t maxLength, bool isPassword);
    void enableGameLauncherMode();
    void disableGameLauncherMode();
    void onGamepadButtonAChanged(bool newValue, int controllerId);

private:
    // Registers the listener for as long as it lives, also when the constructor fails half-way.
    class KeyboardCallback {
    public:
        KeyboardCallback(
            ::platform::steam_sdk::SteamSdk& sdk, ::platform::steam_sdk::GamepadTextInputListener* listener);
        ~KeyboardCallback();
        KeyboardCallback(const KeyboardCallback&) = delete;
        KeyboardCallback& operator=(const KeyboardCallback&) = delete;

    private:
        ::platform::steam_sdk::SteamSdk& m_sdk;
        ::platform::steam_sdk::GamepadTextInputListener* m_listener;
    };

    void onGamepadTextInputDismissed(const ::platform::steam_sdk::GamepadTextInputDismissed& record) override;
    void setGameLauncherMode(bool enabled);

    KeyboardCallback m_keyboardCallback;
    ::platform::steam_sdk::Utils* m_utils;
    ::platform::steam_sdk::Input* m_input;
    bool m_debugIsOnSteamDeck;
};

// The utilities when the Steam API runs and all its interfaces are there; otherwise nothing, with
// the reason logged. Never throws.
[[nodiscard]] std::unique_ptr<SteamApiUtils> createSteamApiUtils(
    bool steamApiRunning, bool debugIsOnSteamDeck, QObject* parent, ::platform::steam_sdk::SteamSdk& sdk);
[[nodiscard]] std::unique_ptr<SteamApiUtils> createSteamApiUtils(
    bool steamApiRunning, bool debugIsOnSteamDeck, QObject* parent);

// The log label of a Steam Input controller type.
[[nodiscard]] const char* controllerTypeLabel(int inputType) noexcept;

} // namespace zel::steam_sdk
