/*
 * Tests the object that turns Steam's keyboard, warnings, launcher mode and controller kind into
 * Qt signals and log lines. The factory returns null when the API is not running or an interface
 * is missing; otherwise the object registers with the fake SDK and stays registered until it is
 * destroyed. Keyboard answers are queued in the SDK and arrive when its callbacks are pumped,
 * whereas launcher mode and button reports are signalled during the call itself.
 */
#include "zel/steam_sdk/SteamApiUtils.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/platform/FakeSteamSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::steam_sdk {
namespace {

namespace sdk = ::platform::steam_sdk;
using fundamentals::Optional;
using sdk::FakeSteamSdk;

// Gathers the emitted texts and gamepad names in order, so a test can check both the values and
// how many signals came.
class SteamApiUtilsTest : public ::testing::Test {
protected:
    std::unique_ptr<SteamApiUtils> create(bool debugIsOnSteamDeck = false)
    {
        auto utils = createSteamApiUtils(true, debugIsOnSteamDeck, nullptr, m_sdk);
        if (utils) {
            // The lambdas hold a pointer to the fixture, so the object returned to a test must not
            // outlive it.
            QObject::connect(utils.get(), &SteamApiUtils::enteredGamepadText,
                [this](const Optional<std::string>& value) { m_texts.push_back(value); });
            QObject::connect(utils.get(), &SteamApiUtils::steamInputGamepadUsed,
                [this](const QString& value) { m_gamepads.push_back(value.toStdString()); });
        }
        return utils;
    }

    test_support::DefaultLoggerCapture m_log;
    FakeSteamSdk m_sdk;
    // An empty entry means that no text was obtained, which differs from an entry holding an empty
    // string.
    std::vector<Optional<std::string>> m_texts;
    std::vector<std::string> m_gamepads;
};

TEST_F(SteamApiUtilsTest, withoutARunningApiNothingIsBuilt)
{
    EXPECT_EQ(createSteamApiUtils(false, false, nullptr, m_sdk), nullptr);
    EXPECT_TRUE(m_log.contains("Steam API is disabled, won't use Steam Utils.", Poco::Message::PRIO_DEBUG));
    // Refusing must come without side effects: no callback registered and Steam Input not started.
    EXPECT_EQ(m_sdk.callbackListeners(), 0);
    EXPECT_TRUE(m_sdk.inputInits().empty());
}

TEST_F(SteamApiUtilsTest, aMissingInterfaceLeavesNoObjectAndNoCallback)
{
    struct Case {
        bool utils;
        bool input;
        const char* error;
    };
    for (const Case& item :
        {Case{false, true, "Steam Utils initialization failed: Failed to retrieve the SteamUtils object..."},
            Case{true, false, "Steam Utils initialization failed: Failed to retrieve the SteamInput object.."}}) {
        // The first two flags vary, so that one interface at a time is missing while the other is
        // present.
        m_sdk.setInterfacesPresent(item.utils, item.input, true, true);
        EXPECT_EQ(create(), nullptr) << item.error;
        EXPECT_TRUE(m_log.contains(item.error, Poco::Message::PRIO_ERROR)) << item.error;
        // Checked for both cases, since a callback left behind would point to an object that does
        // not exist.
        EXPECT_EQ(m_sdk.callbackListeners(), 0) << item.error;
        EXPECT_TRUE(m_sdk.inputInits().empty()) << item.error;
    }
}

TEST_F(SteamApiUtilsTest, buildingStartsSteamInputAndTheHookAndTheEndUndoesThem)
{
    auto utils = create();
    ASSERT_NE(utils, nullptr);
    EXPECT_EQ(m_sdk.inputInits(), std::vector<bool>{false});
    EXPECT_TRUE(m_sdk.hookInstalled());
    EXPECT_EQ(m_sdk.callbackListeners(), 1);
    // Destroying the object must end Steam Input and drop the callback, or the SDK would later
    // call into freed memory.
    utils.reset();
    EXPECT_EQ(m_sdk.inputShutdowns(), 1);
    EXPECT_EQ(m_sdk.callbackListeners(), 0);
}

TEST_F(SteamApiUtilsTest, warningsAreLoggedAtTheirSeverity)
{
    auto utils = create();
    m_sdk.emitWarning(0, "zero");
    m_sdk.emitWarning(1, "one");
    // A level other than the two known ones is not dropped: 7 is logged as an error with a text of
    // its own.
    m_sdk.emitWarning(7, "seven");
    EXPECT_TRUE(m_log.contains("Steam log message 'zero'.", Poco::Message::PRIO_INFORMATION));
    EXPECT_TRUE(m_log.contains("Steam log message 'one'.", Poco::Message::PRIO_WARNING));
    EXPECT_TRUE(m_log.contains("Unknown steam log level. Steam log message, 'seven'.", Poco::Message::PRIO_ERROR));
}

TEST_F(SteamApiUtilsTest, keyboardIsShownAsAskedAndAnswersOnlyInsideThePump)
{
    auto utils = create();
    // A refused keyboard is only logged; no text signal follows from it, as the check before the
    // pump shows.
    m_sdk.setShowTextInputResult(false);
    utils->onVirtualKeyboardRequested(QStringLiteral("Passwört"), 64, true);
    utils->onVirtualKeyboardRequested(QStringLiteral("Email"), 128, false);

    const auto shown = m_sdk.shownTextInputs();
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0].mode, sdk::TextInputMode::Password);
    EXPECT_EQ(shown[0].lineMode, sdk::TextInputLineMode::SingleLine);
    // The umlaut shows that the QString reaches the SDK as UTF-8.
    EXPECT_EQ(shown[0].description, "Passwört");
    EXPECT_EQ(shown[0].maximumCharacters, 64U);
    EXPECT_EQ(shown[0].existingText, "");
    EXPECT_EQ(shown[1].mode, sdk::TextInputMode::Normal);
    EXPECT_TRUE(m_log.contains("Showing the Steam gamepad text input returned 'false'."));

    // Six letters and three zeros make the 9 bytes announced below; the zeros at the end must be
    // cut off.
    m_sdk.setEnteredText(std::string("secret\0\0\0", 9));
    m_sdk.queueGamepadTextInputDismissed({true, 9});
    EXPECT_TRUE(m_texts.empty());
    m_sdk.runCallbacks();
    ASSERT_EQ(m_texts.size(), 1U);
    EXPECT_EQ(m_texts[0], Optional<std::string>(std::string("secret")));
    // The keyboard also serves password fields, so the entered text must stay out of the log.
    EXPECT_FALSE(m_log.contains("secret"));
    EXPECT_TRUE(m_log.contains("Steam API: successfully retrieved user input from the virtual keyboard."));
}

TEST_F(SteamApiUtilsTest, keyboardAnswers)
{
    struct Case {
        const char* name;
        bool submitted;
        std::string entered;
        bool readFails;
        Optional<std::string> expected;
    };
    // Only zeros at the end are cut: the 4 bytes a, zero, b, zero become the 3 bytes a, zero, b.
    // Two zeros alone become an empty string, which still counts as submitted, while a dismissal
    // or a failed read gives no value.
    const std::vector<Case> cases{
        {"dismissed", false, "ignored", false, {}},
        {"only zeros", true, std::string("\0\0", 2), false, Optional<std::string>(std::string())},
        {"no terminator", true, "abc", false, Optional<std::string>(std::string("abc"))},
        {"inner zero kept", true, std::string("a\0b\0", 4), false, Optional<std::string>(std::string("a\0b", 3))},
        {"read fails", true, "abc", true, {}},
    };
    auto utils = create();
    for (const Case& item : cases) {
        m_texts.clear();
        m_sdk.setEnteredText(item.entered, item.readFails);
        // The announced length is that of the raw buffer, including the zeros at its end.
        m_sdk.queueGamepadTextInputDismissed({item.submitted, static_cast<std::uint32_t>(item.entered.size())});
        m_sdk.runCallbacks();
        // Failures are signalled too, so whoever waits for the keyboard gets exactly one answer
        // per event.
        ASSERT_EQ(m_texts.size(), 1U) << item.name;
        EXPECT_EQ(m_texts[0], item.expected) << item.name;
    }
    EXPECT_TRUE(m_log.contains("The user dismissed text input."));
    EXPECT_TRUE(m_log.contains("Failed to get user input from Steam API.", Poco::Message::PRIO_ERROR));
}

TEST_F(SteamApiUtilsTest, gameLauncherModeReportsSuccessAndFailure)
{
    auto utils = create();
    int succeeded = 0;
    int failed = 0;
    QObject::connect(utils.get(), &SteamApiUtils::settingGameLauncherModeSucceeded, [&] { ++succeeded; });
    QObject::connect(utils.get(), &SteamApiUtils::settingGameLauncherModeFailed, [&] { ++failed; });

    utils->enableGameLauncherMode();
    // The exception from the SDK must not leave the call; it becomes the failed signal and a log
    // line with its reason.
    m_sdk.setGameLauncherModeThrows(true);
    utils->disableGameLauncherMode();

    // The refused call is recorded as well. The outer parentheses keep the comma inside the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(m_sdk.gameLauncherModes(), (std::vector<bool>{true, false}));
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(m_log.contains("Enabling the Steam API Game Launcher mode."));
    EXPECT_TRUE(m_log.contains(
        "Changing the Steam API Game Launcher mode failed. Given the reason: 'game launcher mode refused'.",
        Poco::Message::PRIO_ERROR));
}

// A signal needs three things: the button was pressed, the device is a Steam Deck or the debug
// flag is set, and the controller's Steam Input handle is not zero. The Deck's own controls are
// then reported as SteamDeck, and the other kinds tried here as Xbox360.
TEST_F(SteamApiUtilsTest, controllerKindOnButtonA)
{
    struct Case {
        const char* name;
        bool steamDeck;
        bool debugFlag;
        bool pressed;
        sdk::InputHandle handle;
        int inputType;
        std::vector<std::string> expected;
        const char* logLine;
    };
    // In the PS5 case handle 7 passes the checks, the log names the real kind, and the signal says
    // Xbox360. Type 99 takes the same path under the name NotSupported.
    const std::vector<Case> cases{
        {"deck controls", true, false, true, 7, sdk::input_types::steamDeck, {"SteamDeck"},
            "SteamInput: 'SteamDeck' gamepad detected and passing as SteamDeck."},
        {"PS5 pad on the deck", true, false, true, 7, sdk::input_types::ps5, {"Xbox360"},
            "SteamInput: 'PS5' gamepad detected, but passing as Xbox360."},
        {"debug flag, Xbox 360 pad", false, true, true, 7, sdk::input_types::xbox360, {"Xbox360"},
            "SteamInput: 'XBox360' gamepad detected, but passing as Xbox360."},
        {"unknown type", true, false, true, 7, 99, {"Xbox360"},
            "SteamInput: 'NotSupported' gamepad detected, but passing as Xbox360."},
        {"released", true, false, false, 7, sdk::input_types::steamDeck, {},
            "Gamepad button A was released, ignoring..."},
        {"off the deck", false, false, true, 7, sdk::input_types::steamDeck, {},
            "Gamepad button A changed, but not on Steam Deck, ignoring."},
        {"not through Steam Input", true, false, true, 0, sdk::input_types::steamDeck, {},
            "Gamepad 2 is not connected via SteamInput."},
    };
    for (const Case& item : cases) {
        // A fresh SDK for each case keeps settings from leaking into the next; declared before the
        // object, it also outlives it.
        FakeSteamSdk caseSdk;
        caseSdk.setRunningOnSteamDeck(item.steamDeck);
        caseSdk.setController(2, item.handle, item.inputType);
        auto utils = createSteamApiUtils(true, item.debugFlag, nullptr, caseSdk);
        ASSERT_NE(utils, nullptr);
        std::vector<std::string> used;
        QObject::connect(utils.get(), &SteamApiUtils::steamInputGamepadUsed,
            [&](const QString& value) { used.push_back(value.toStdString()); });

        utils->onGamepadButtonAChanged(item.pressed, 2);

        EXPECT_EQ(used, item.expected) << item.name;
        // The log is shared by all cases, but each expects a different line, so an earlier case
        // cannot satisfy a later one.
        EXPECT_TRUE(m_log.contains(item.logLine)) << item.name;
    }
}

} // namespace
} // namespace zel::steam_sdk
