#pragma once

#include "platform/vessa_sdk/VessaSdk.h"

#include <QtCore/QObject>

namespace zel::niv_sdk::internals {

// Turns the SDK's sign-in callbacks into signals. Leaves the SDK's listener list as it goes, so
// nothing reaches it afterwards.
class SignInListener : public QObject, public ::platform::vessa_sdk::AuthListener {
    Q_OBJECT

public:
    explicit SignInListener(::platform::vessa_sdk::VessaSdk& sdk);
    ~SignInListener() override;
    SignInListener(const SignInListener&) = delete;
    SignInListener& operator=(const SignInListener&) = delete;

    void onAuthSuccess() override;
    void onAuthFailure(int reason) override;
    void onAuthLost() override;

signals:
    void signInSuccess();
    void signInFailure();

private:
    ::platform::vessa_sdk::VessaSdk& m_sdk;
};

// Turns the SDK's ticket callbacks into signals. Leaves the SDK's listener list as it goes.
class EncryptedAppTicketListener : public QObject, public ::platform::vessa_sdk::EncryptedAppTicketListener {
    Q_OBJECT

public:
    explicit EncryptedAppTicketListener(::platform::vessa_sdk::VessaSdk& sdk);
    ~EncryptedAppTicketListener() override;
    EncryptedAppTicketListener(const EncryptedAppTicketListener&) = delete;
    EncryptedAppTicketListener& operator=(const EncryptedAppTicketListener&) = delete;

    void onEncryptedAppTicketRetrieved() override;
    void onEncryptedAppTicketFailure(int reason) override;

signals:
    void encryptedAppTicketRetrieved();
    void encryptedAppTicketFailed();

private:
    ::platform::vessa_sdk::VessaSdk& m_sdk;
};

} // namespace zel::niv_sdk::internals
