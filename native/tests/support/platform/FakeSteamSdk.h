/*
 * Stands in for the Steam SDK in tests: a test scripts the answers, code under test calls through
 * the SteamSdk interface, and the test reads back what was recorded. The nested interface objects
 * only forward to the fake, so state lives in one place behind one lock. Queued records wait until
 * runCallbacks takes the whole queue and hands them out in order. A call result needs its listener
 * registered before the runCallbacks that reaches its record, or the record is dropped. The lock
 * is a plain mutex, so an action running under it must not call another method that takes it.
 */
#pragma once

#include "platform/steam_sdk/SteamSdk.h"
#include "tests/support/platform/FakeStateLock.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::steam_sdk {

// An SDK whose answers a test scripts. What the test queues (keyboard dismissals, ticket
// answers) reaches the listeners only inside runCallbacks, as with the real SDK. Any thread may
// call it; listeners are called without the fake's lock held, so they may call back into it.
class FakeSteamSdk : public SteamSdk {
public:
    // The arguments of one showGamepadTextInput call, copied so that a test can check them after
    // the caller's strings are gone.
    struct ShownTextInput {
        TextInputMode mode;
        TextInputLineMode lineMode;
        std::string description;
        std::uint32_t maximumCharacters;
        std::string existingText;
    };

    struct StoreOverlay {
        std::uint32_t appId;
        int flag;
    };

    // --- scripting ---------------------------------------------------------------------------

    void setInitResult(int result)
    {
        m_lock.locked([&] { m_initResult = result; });
    }
    // A flag set to false makes the matching accessor return null. The interface object itself
    // stays alive, so a pointer fetched earlier keeps working.
    void setInterfacesPresent(bool utils, bool input, bool user, bool friends)
    {
        m_lock.locked([&] {
            m_utilsPresent = utils;
            m_inputPresent = input;
            m_userPresent = user;
            m_friendsPresent = friends;
        });
    }
    void setShowTextInputResult(bool result)
    {
        m_lock.locked([&] { m_showTextInputResult = result; });
    }
    // The bytes the keyboard hands over, zero bytes included; the failure flag makes the read fail.
    void setEnteredText(std::string bytes, bool readFails = false)
    {
        // Text and flag change in one action, so a reader on another thread cannot see the new
        // text with the old flag. Leaving out the flag clears a failure set earlier.
        m_lock.locked([&] {
            m_enteredText = std::move(bytes);
            m_enteredTextFails = readFails;
        });
    }
    void setRunningOnSteamDeck(bool value)
    {
        m_lock.locked([&] { m_onSteamDeck = value; });
    }
    void setGameLauncherModeThrows(bool value)
    {
        m_lock.locked([&] { m_gameLauncherModeThrows = value; });
    }
    void setOverlayEnabled(bool value)
    {
        m_lock.locked([&] { m_overlayEnabled = value; });
    }
    void setController(int index, InputHandle handle, int inputType)
    {
        // The type is stored by handle, not by index. After setController(0, 7, 3), index 0 gives
        // handle 7 and handle 7 gives type 3; a later setController(0, 8, 4) redirects the index
        // but leaves the type of handle 7 in place.
        m_lock.locked([&] {
            m_controllers[index] = handle;
            m_inputTypes[handle] = inputType;
        });
    }
    void setPersonaName(std::string name)
    {
        m_lock.locked([&] { m_personaName = std::move(name); });
    }
    // The handle the next ticket request answers; 0 makes it answer no call.
    void setNextTicketCall(ApiCallHandle handle)
    {
        // The value is not used up: later requests answer the same handle until a test sets
        // another, so a test that needs two distinct calls changes it in between.
        m_lock.locked([&] { m_nextTicketCall = handle; });
    }
    // What encryptedAppTicket copies out; the failure flag makes it fail.
    void setTicket(std::string bytes, bool fails = false)
    {
        m_lock.locked([&] {
            m_ticket = std::move(bytes);
            m_ticketFails = fails;
        });
    }

    void queueGamepadTextInputDismissed(GamepadTextInputDismissed record)
    {
        // Pending is filled by position. The final true marks a keyboard record, and the ticket
        // fields before it are placeholders that runCallbacks does not read.
        m_lock.locked([&] { m_pending.push_back(Pending{record, {}, false, 0, true}); });
    }
    // The handle is matched when runCallbacks reaches the record, not here, so a test may queue
    // the response before the code under test registers for it.
    void queueEncryptedAppTicketResponse(ApiCallHandle call, EncryptedAppTicketResponse response, bool ioFailure)
    {
        m_lock.locked([&] { m_pending.push_back(Pending{{}, response, ioFailure, call, false}); });
    }

    // --- what was called ---------------------------------------------------------------------

    [[nodiscard]] int initCalls() const
    {
        return m_lock.read([&] { return m_initCalls; });
    }
    [[nodiscard]] int shutdownCalls() const
    {
        return m_lock.read([&] { return m_shutdownCalls; });
    }
    [[nodiscard]] int callbackListeners() const
    {
        // Counts registrations, not distinct listeners: one registered twice counts twice.
        return m_lock.read([&] { return static_cast<int>(m_textListeners.size()); });
    }
    [[nodiscard]] int callResultListeners() const
    {
        // Counts the call results still awaited. Delivery removes an entry just as unregistering
        // does, so zero does not tell which of the two happened.
        return m_lock.read([&] { return static_cast<int>(m_callResults.size()); });
    }
    [[nodiscard]] bool hookInstalled() const
    {
        return m_lock.read([&] { return static_cast<bool>(m_hook); });
    }
    [[nodiscard]] std::vector<ShownTextInput> shownTextInputs() const
    {
        // Returns a copy taken under the lock, so the test can walk it while other threads go on
        // adding entries.
        return m_lock.read([&] { return m_shown; });
    }
    [[nodiscard]] std::vector<bool> gameLauncherModes() const
    {
        return m_lock.read([&] { return m_gameLauncherModes; });
    }
    [[nodiscard]] std::vector<bool> inputInits() const
    {
        return m_lock.read([&] { return m_inputInits; });
    }
    [[nodiscard]] int inputShutdowns() const
    {
        return m_lock.read([&] { return m_inputShutdowns; });
    }
    [[nodiscard]] std::vector<std::string> ticketRequests() const
    {
        return m_lock.read([&] { return m_ticketRequests; });
    }
    [[nodiscard]] std::vector<StoreOverlay> storeOverlays() const
    {
        return m_lock.read([&] { return m_storeOverlays; });
    }

    // Calls the installed warning hook as the SDK would.
    void emitWarning(int severity, const char* text)
    {
        // The hook is copied out and called after the lock is released, so it may call the fake
        // itself. With no hook installed the warning goes nowhere.
        WarningMessageHook hook = m_lock.read([&] { return m_hook; });
        if (hook) {
            hook(severity, text);
        }
    }

    // --- the SDK -----------------------------------------------------------------------------

    int init() override
    {
        // Uses read although it changes a counter, because the count and the answer belong to one
        // action. A start scripted to fail is counted too.
        return m_lock.read([&] {
            ++m_initCalls;
            return m_initResult;
        });
    }
    void shutdown() override
    {
        // Only counts. Listeners, queued records and the hook stay as they were, so a test can
        // still see after shutdown what was left registered.
        m_lock.locked([&] { ++m_shutdownCalls; });
    }

    void runCallbacks() override
    {
        std::deque<Pending> pending;
        // Taking the whole queue at once keeps the loop off a container that others may change. A
        // record queued by a listener during this run lands in the emptied m_pending and goes out
        // with the next runCallbacks.
        m_lock.locked([&] { pending.swap(m_pending); });
        for (const Pending& item : pending) {
            if (item.isTextInput) {
                // The list is copied afresh for each keyboard record, so a listener may change the
                // registrations while the loop runs; the change takes effect from the next record.
                for (GamepadTextInputListener* listener : m_lock.read([&] { return m_textListeners; })) {
                    listener->onGamepadTextInputDismissed(item.textInput);
                }
                continue;
            }
            // Lookup and removal form one action, so two threads running callbacks cannot both
            // claim the same registration. The return type is spelled out because the two returns,
            // nullptr and a pointer, would otherwise deduce different types.
            EncryptedAppTicketListener* listener = m_lock.read([&]() -> EncryptedAppTicketListener* {
                const auto found = m_callResults.find(item.call);
                if (found == m_callResults.end()) {
                    return nullptr;
                }
                // Read before the erase, which invalidates the iterator. Because the entry is gone
                // before the listener is called, the listener can register again for the same
                // handle without losing the new entry.
                EncryptedAppTicketListener* registered = found->second;
                // A call result is delivered once.
                m_callResults.erase(found);
                return registered;
            });
            // A response whose handle has no listener is used up here; registering for that handle
            // afterwards does not bring it back.
            if (listener != nullptr) {
                listener->onEncryptedAppTicketResponse(item.ticketResponse, item.ioFailure);
            }
        }
    }

    void registerCallback(GamepadTextInputListener* listener) override
    {
        m_lock.locked([&] { m_textListeners.push_back(listener); });
    }
    void unregisterCallback(GamepadTextInputListener* listener) override
    {
        // Removes every entry for this listener, so one call undoes repeated registrations. An
        // unknown listener changes nothing.
        m_lock.locked([&] { std::erase(m_textListeners, listener); });
    }
    void registerCallResult(ApiCallHandle call, EncryptedAppTicketListener* listener) override
    {
        // A handle has one listener at a time: registering again replaces the earlier one.
        m_lock.locked([&] { m_callResults[call] = listener; });
    }
    void unregisterCallResult(ApiCallHandle call, EncryptedAppTicketListener* listener) override
    {
        m_lock.locked([&] {
            const auto found = m_callResults.find(call);
            // The listener must match as well as the handle, so an owner that has been replaced
            // cannot remove its successor's entry. After delivery the entry is already gone and
            // the call does nothing.
            if (found != m_callResults.end() && found->second == listener) {
                m_callResults.erase(found);
            }
        });
    }

    Utils* utils() override
    {
        // Only the flag needs the lock. The object is a member of the fake, so its address holds
        // for the fake's whole life.
        return m_lock.read([&] { return m_utilsPresent; }) ? &m_utils : nullptr;
    }
    Input* input() override
    {
        return m_lock.read([&] { return m_inputPresent; }) ? &m_input : nullptr;
    }
    User* user() override
    {
        return m_lock.read([&] { return m_userPresent; }) ? &m_user : nullptr;
    }
    Friends* friends() override
    {
        return m_lock.read([&] { return m_friendsPresent; }) ? &m_friends : nullptr;
    }

private:
    // One record type for both kinds of event keeps them in a single queue, and so in the order in
    // which they were queued. The queue methods fill it by position, so reordering the fields
    // means changing them too.
    struct Pending {
        GamepadTextInputDismissed textInput;
        EncryptedAppTicketResponse ticketResponse;
        bool ioFailure;
        ApiCallHandle call;
        bool isTextInput;
    };

    // Being nested gives it access to the fake's private members; it reads and writes them under
    // the fake's lock.
    class FakeUtils : public Utils {
    public:
        explicit FakeUtils(FakeSteamSdk& sdk)
            : m_sdk(sdk)
        {
        }
        void setWarningMessageHook(WarningMessageHook hook) override
        {
            m_sdk.m_lock.locked([&] { m_sdk.m_hook = std::move(hook); });
        }
        bool showGamepadTextInput(TextInputMode mode, TextInputLineMode lineMode, const std::string& description,
            std::uint32_t maximumCharacters, const std::string& existingText) override
        {
            return m_sdk.m_lock.read([&] {
                // Recorded before the result is returned, so an attempt scripted to be refused
                // still shows up in shownTextInputs.
                m_sdk.m_shown.push_back({mode, lineMode, description, maximumCharacters, existingText});
                return m_sdk.m_showTextInputResult;
            });
        }
        std::uint32_t enteredGamepadTextLength() override
        {
            // The plain byte count, with no terminator added, and it is reported even when the
            // read itself is scripted to fail.
            return m_sdk.m_lock.read([&] { return static_cast<std::uint32_t>(m_sdk.m_enteredText.size()); });
        }
        bool enteredGamepadTextInput(char* buffer, std::uint32_t size) override
        {
            return m_sdk.m_lock.read([&] {
                if (m_sdk.m_enteredTextFails) {
                    return false;
                }
                // Copies no more than the buffer holds and adds no terminator. With five bytes of
                // text, a size of 3 gets the first three and a size of 8 leaves the last three
                // bytes untouched; both return true.
                std::memcpy(
                    buffer, m_sdk.m_enteredText.data(), std::min<std::size_t>(size, m_sdk.m_enteredText.size()));
                return true;
            });
        }
        bool isSteamRunningOnSteamDeck() override
        {
            return m_sdk.m_lock.read([&] { return m_sdk.m_onSteamDeck; });
        }
        void setGameLauncherMode(bool enabled) override
        {
            // The request is recorded before the throw, so a test can see that the call was made
            // even when it is refused.
            const bool throws = m_sdk.m_lock.read([&] {
                m_sdk.m_gameLauncherModes.push_back(enabled);
                return m_sdk.m_gameLauncherModeThrows;
            });
            if (throws) {
                throw std::runtime_error("game launcher mode refused");
            }
        }
        bool isOverlayEnabled() override
        {
            return m_sdk.m_lock.read([&] { return m_sdk.m_overlayEnabled; });
        }

    private:
        FakeSteamSdk& m_sdk;
    };

    class FakeInput : public Input {
    public:
        explicit FakeInput(FakeSteamSdk& sdk)
            : m_sdk(sdk)
        {
        }
        bool init(bool explicitlyCallRunFrame) override
        {
            m_sdk.m_lock.locked([&] { m_sdk.m_inputInits.push_back(explicitlyCallRunFrame); });
            return true;
        }
        bool shutdown() override
        {
            m_sdk.m_lock.locked([&] { ++m_sdk.m_inputShutdowns; });
            return true;
        }
        InputHandle controllerForGamepadIndex(int index) override
        {
            // An index without a scripted controller gives handle 0.
            return m_sdk.m_lock.read([&]() -> InputHandle {
                const auto found = m_sdk.m_controllers.find(index);
                return found == m_sdk.m_controllers.end() ? 0 : found->second;
            });
        }
        int inputTypeForHandle(InputHandle handle) override
        {
            return m_sdk.m_lock.read([&] {
                const auto found = m_sdk.m_inputTypes.find(handle);
                return found == m_sdk.m_inputTypes.end() ? input_types::unknown : found->second;
            });
        }

    private:
        FakeSteamSdk& m_sdk;
    };

    class FakeUser : public User {
    public:
        explicit FakeUser(FakeSteamSdk& sdk)
            : m_sdk(sdk)
        {
        }
        ApiCallHandle requestEncryptedAppTicket(const void* userData, int size) override
        {
            return m_sdk.m_lock.read([&] {
                // Built from pointer and length, so zero bytes inside the user data are kept. The
                // request is recorded even when the scripted handle is 0.
                m_sdk.m_ticketRequests.emplace_back(static_cast<const char*>(userData), static_cast<std::size_t>(size));
                return m_sdk.m_nextTicketCall;
            });
        }
        bool encryptedAppTicket(void* buffer, int bufferSize, std::uint32_t& ticketSize) override
        {
            return m_sdk.m_lock.read([&] {
                // A failure writes neither the buffer nor ticketSize. A ticket of 10 bytes fails
                // for a buffer of 8 and fits one of exactly 10.
                if (m_sdk.m_ticketFails || m_sdk.m_ticket.size() > static_cast<std::size_t>(bufferSize)) {
                    return false;
                }
                std::memcpy(buffer, m_sdk.m_ticket.data(), m_sdk.m_ticket.size());
                ticketSize = static_cast<std::uint32_t>(m_sdk.m_ticket.size());
                return true;
            });
        }

    private:
        FakeSteamSdk& m_sdk;
    };

    class FakeFriends : public Friends {
    public:
        explicit FakeFriends(FakeSteamSdk& sdk)
            : m_sdk(sdk)
        {
        }
        std::string personaName() override
        {
            return m_sdk.m_lock.read([&] { return m_sdk.m_personaName; });
        }
        void activateGameOverlayToStore(std::uint32_t appId, int flag) override
        {
            // Opens nothing; the arguments are kept for storeOverlays.
            m_sdk.m_lock.locked([&] { m_sdk.m_storeOverlays.push_back({appId, flag}); });
        }

    private:
        FakeSteamSdk& m_sdk;
    };

    // Guards every member below except the four interface objects, which hold no state.
    zel::test_support::FakeStateLock m_lock;
    // The defaults describe a working SDK: start succeeds, the interfaces are present and the
    // keyboard shows. A test scripts only what should differ.
    int m_initResult = initialisationOk;
    int m_initCalls = 0;
    int m_shutdownCalls = 0;
    bool m_utilsPresent = true;
    bool m_inputPresent = true;
    bool m_userPresent = true;
    bool m_friendsPresent = true;
    bool m_showTextInputResult = true;
    std::string m_enteredText;
    bool m_enteredTextFails = false;
    bool m_onSteamDeck = false;
    bool m_gameLauncherModeThrows = false;
    bool m_overlayEnabled = false;
    std::map<int, InputHandle> m_controllers;
    std::map<InputHandle, int> m_inputTypes;
    std::string m_personaName;
    // Starts nonzero, so that an unscripted ticket request counts as a call that was made.
    ApiCallHandle m_nextTicketCall = 1;
    std::string m_ticket;
    bool m_ticketFails = false;
    WarningMessageHook m_hook;
    std::vector<ShownTextInput> m_shown;
    std::vector<bool> m_gameLauncherModes;
    std::vector<bool> m_inputInits;
    int m_inputShutdowns = 0;
    std::vector<std::string> m_ticketRequests;
    std::vector<StoreOverlay> m_storeOverlays;
    // Listeners are not owned here. Whoever registers one keeps it alive while it can still be
    // called.
    std::vector<GamepadTextInputListener*> m_textListeners;
    std::map<ApiCallHandle, EncryptedAppTicketListener*> m_callResults;
    std::deque<Pending> m_pending;

    // These hold a reference to this very fake, so it has to stay at one address; the mutex inside
    // m_lock already rules out copying.
    FakeUtils m_utils{*this};
    FakeInput m_input{*this};
    FakeUser m_user{*this};
    FakeFriends m_friends{*this};
};

} // namespace platform::steam_sdk
