/*
 * Keeps a refresh token in a single registry value, either sealed for the current user or as plain
 * text. Each operation opens the key anew, checks that it is usable and only then touches the
 * value, so no handle or token is held between calls. Loading decides by the type of the stored
 * value and may itself write, when it finds text in a store that should be sealed. Failures are
 * logged under the display name and come back as false or as no token.
 */
#include "zel/authentication/WindowsRefreshToken.h"

#include "zel/logging/Logging.h"

#include "platform/data_protection/DataProtection.h"
#include "platform/registry/RegistryKey.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <utility>

namespace zel::authentication::internals {
namespace {

using fundamentals::Optional;
using platform::registry::RegistryKey;

// The registry calls' own words for their failures, each followed by the reason.
constexpr const char* openKeyFailure = "RegCreateKeyExW failed.";
constexpr const char* readValueFailure = "Cannot get size of string value: RegGetValueW failed.";
constexpr const char* writeTextFailure = "Cannot write string value: RegSetValueExW failed.";
constexpr const char* writeBinaryFailure = "Cannot write binary value: RegSetValueExW failed.";
constexpr const char* deleteValueFailure = "RegDeleteValueW failed.";

// Turns a relative path such as SOFTWARE\Sample into HKEY_CURRENT_USER\SOFTWARE\Sample, the form
// in which Qt's settings address the native registry.
QString currentUserKey(const std::wstring& keyPath)
{
    return QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromStdWString(keyPath);
}

// Joins the two parts with one space, giving for example "RegDeleteValueW failed. No such value."
std::string withReason(const char* failure, const std::string& reason)
{
    return std::string(failure) + " " + reason;
}

// Empty when the key can be used.
std::string keyFailure(const RegistryKey& key)
{
    // The key's own open failure comes first because it carries a specific reason; the settings
    // status yields only a general one.
    if (!key.openFailure().empty()) {
        return withReason(openKeyFailure, key.openFailure());
    }
    switch (key.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::FormatError:
        return withReason(openKeyFailure, "The registry hive is malformed.");
    case QSettings::AccessError:
        // Leaves the switch for the message below, which also covers a status outside the listed
        // ones.
        break;
    }
    return withReason(openKeyFailure, "The registry hive cannot be read.");
}

} // namespace

WindowsRefreshToken::WindowsRefreshToken(
    std::wstring keyPath, std::wstring valueName, std::string displayName, ValueForm form)
    : m_keyPath(std::move(keyPath))
    , m_valueName(std::move(valueName))
    , m_displayName(std::move(displayName))
    , m_form(form)
{
}

bool WindowsRefreshToken::hasValue()
{
    // Runs a complete load, so a value that exists but is empty or cannot be opened counts as
    // absent. It also shares load's side effect of sealing a text value in a protected store.
    return load().hasValue();
}

Optional<std::string> WindowsRefreshToken::load()
{
    const RegistryKey key(currentUserKey(m_keyPath));
    const QString name = QString::fromStdWString(m_valueName);
    // Logged at debug level, while save and remove report their failures as errors.
    const auto failed = [this](const std::string& reason) {
        logging::logDebug("Unable to load the {} refresh token from the registry. Reason: {}", m_displayName, reason);
        return Optional<std::string>();
    };
    if (const std::string failure = keyFailure(key); !failure.empty()) {
        return failed(failure);
    }
    if (!key.contains(name)) {
        return failed(withReason(readValueFailure, "No such value."));
    }

    const QVariant value = key.value(name);
    // Binary data reads back as a byte array and text as a string, so the type tells a sealed
    // value from a clear one. Binary data in a text store is refused, since it could not be read
    // as a token.
    if (value.userType() == QMetaType::QByteArray) {
        if (m_form != ValueForm::Protected) {
            return failed(withReason(readValueFailure, "The value is not text."));
        }
        const platform::data_protection::Outcome opened = platform::data_protection::unprotect(value.toByteArray());
        if (!opened.succeeded) {
            return failed("Opening the protected value failed. " + opened.error);
        }
        // An empty token counts as none and is not logged as a failure; the text branch does the
        // same.
        if (opened.data.isEmpty()) {
            return {};
        }
        return opened.data.toStdString();
    }
    if (value.userType() != QMetaType::QString) {
        return failed(withReason(readValueFailure, "The value is not text."));
    }

    const QString text = value.toString();
    if (text.isEmpty()) {
        return {};
    }
    std::string token = text.toStdString();
    // The result of the save is ignored because the token in hand is valid either way. If sealing
    // fails, the text value stays and the next load tries again.
    if (m_form == ValueForm::Protected) {
        // An earlier version kept the token in clear text; it does not stay that way.
        (void)save(token);
    }
    return token;
}

bool WindowsRefreshToken::save(const std::string& token)
{
    RegistryKey key(currentUserKey(m_keyPath));
    const QString name = QString::fromStdWString(m_valueName);
    const auto failed = [this](const std::string& reason) {
        logging::logError("Setting the {} refresh token failed. Reason: {}", m_displayName, reason);
        return false;
    };
    if (const std::string failure = keyFailure(key); !failure.empty()) {
        return failed(failure);
    }

    if (m_form == ValueForm::Protected) {
        // Sealed before anything is written, so a failure here leaves the previously stored value
        // as it was.
        const platform::data_protection::Outcome sealed
            = platform::data_protection::protect(QByteArray::fromStdString(token));
        if (!sealed.succeeded) {
            return failed("Protecting the token failed. " + sealed.error);
        }
        if (!key.setValue(name, sealed.data)) {
            return failed(withReason(writeBinaryFailure, "The registry hive cannot be written."));
        }
        return true;
    }
    // The token is taken as UTF-8 and stored as a string value, which load turns back into UTF-8.
    if (!key.setValue(name, QString::fromStdString(token))) {
        return failed(withReason(writeTextFailure, "The registry hive cannot be written."));
    }
    return true;
}

bool WindowsRefreshToken::remove()
{
    RegistryKey key(currentUserKey(m_keyPath));
    const QString name = QString::fromStdWString(m_valueName);
    const auto failed = [this](const std::string& reason) {
        logging::logError("Removing the {} refresh token failed. Reason: {}", m_displayName, reason);
        return false;
    };
    if (const std::string failure = keyFailure(key); !failure.empty()) {
        return failed(failure);
    }
    // Removing an absent value returns false and logs an error, so true means that a value really
    // was there and is gone.
    if (!key.contains(name)) {
        return failed(withReason(deleteValueFailure, "No such value."));
    }
    if (!key.remove(name)) {
        return failed(withReason(deleteValueFailure, "The registry hive cannot be written."));
    }
    return true;
}

} // namespace zel::authentication::internals
