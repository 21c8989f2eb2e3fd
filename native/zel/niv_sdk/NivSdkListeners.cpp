/*
 * Passes the SDK's sign-in and ticket callbacks on as Qt signals. The signals carry no arguments,
 * so a failure reason ends in the log here. UserSdk connects its handlers to a listener, hands the
 * listener to an SDK request and destroys it when the call ends, which also unregisters it.
 */
#include "zel/niv_sdk/NivSdkListeners.h"

#include "zel/logging/Logging.h"

namespace zel::niv_sdk::internals {

namespace {

using ::platform::vessa_sdk::ListenerType;

void unregister(::platform::vessa_sdk::VessaSdk& sdk, ListenerType type, ::platform::vessa_sdk::Listener* listener)
{
    ::platform::vessa_sdk::ListenerRegistrar* registrar = sdk.listenerRegistrar();
    // This runs inside destructors, so an absent registrar is passed over instead of raising an
    // error.
    if (registrar != nullptr) {
        registrar->unregisterListener(type, listener);
    }
}

} // namespace

SignInListener::SignInListener(::platform::vessa_sdk::VessaSdk& sdk)
    : m_sdk(sdk)
{
}

SignInListener::~SignInListener()
{
    unregister(m_sdk, ListenerType::Auth, this);
}

void SignInListener::onAuthSuccess()
{
    emit signInSuccess();
}

void SignInListener::onAuthFailure(int reason)
{
    logging::logError("Signing in to VessaSdk failed. Reason: {}", reason);
    emit signInFailure();
}

// Emits no signal, so a sign-in that is waiting goes on until success, failure or its timeout.
void SignInListener::onAuthLost()
{
    // The next sign-in finds no signed-in user and signs in again.
    logging::logDebug("Auth lost to VessaSdk.");
}

EncryptedAppTicketListener::EncryptedAppTicketListener(::platform::vessa_sdk::VessaSdk& sdk)
    : m_sdk(sdk)
{
}

EncryptedAppTicketListener::~EncryptedAppTicketListener()
{
    unregister(m_sdk, ListenerType::EncryptedAppTicket, this);
}

void EncryptedAppTicketListener::onEncryptedAppTicketRetrieved()
{
    logging::logInformation("Encrypted app ticket  retrieved.");
    // Says only that a ticket is ready; the receiver has to fetch the bytes from the SDK's user
    // interface.
    emit encryptedAppTicketRetrieved();
}

void EncryptedAppTicketListener::onEncryptedAppTicketFailure(int reason)
{
    logging::logError("Encrypted app ticket failure. Reason: {}", reason);
    emit encryptedAppTicketFailed();
}

} // namespace zel::niv_sdk::internals
