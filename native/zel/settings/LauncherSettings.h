#pragma once

// What the launcher remembers between runs in "launcher.ini", in the launcher configuration
// folder: single keys read and written on a settings object that the caller owns. Several
// settings objects on the one file in one process see each other's changes through Qt's cache.
// Call these on the thread that owns the settings object. Each write goes to the file at once, and a
// file that cannot be written is said (saveSettingsFile).

#include "zel/fundamentals/language/Language.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/settings/SettingsEnd.h"

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zel::settings {

// The keys, also for the keys that the launcher application reads and writes itself.
inline const QString instanceIdKey = QStringLiteral("instanceId");
inline const QString languageKey = QStringLiteral("language");
// Seconds since 1970-01-01 UTC of the last completed update check.
inline const QString lastUpdateCheckKey = QStringLiteral("lastUpdateCheck");
inline const QString lastKnownUserIdKey = QStringLiteral("lastKnownUserId");
inline const QString variantKey = QStringLiteral("variant");
inline const QString smartLoginEnabledKey = QStringLiteral("smartLoginEnabled");
// Groups by user id, then by game id.
inline const QString executablesLastPlayedKey = QStringLiteral("ExecutablesLastPlayed");
inline const QString userGameModsEnabledKey = QStringLiteral("UserGameModsEnabled");
// True while the player is signed out of the legacy account, whose stored token the group store
// client shares and so stays: no automatic sign-in until the next interactive one.
inline const QString legacySignedOutKey = QStringLiteral("legacySignedOut");
inline const QString launcherSettingsFileName = QStringLiteral("launcher.ini");

// The settings object on "launcher.ini" in the folder (openSettingsFile).
[[nodiscard]] EndingSettings openLauncherSettings(const QString& folder);

// The installation's identifier: a UUID without braces, created and stored by the first read.
[[nodiscard]] QString instanceId(QSettings& settings);

// Empty when none is stored, or, with an error line, when the stored code is not known.
[[nodiscard]] fundamentals::Optional<fundamentals::language::NivLanguage> language(QSettings& settings);
// Stores the language's locale code. Throws std::logic_error for Unknown.
void setLanguage(QSettings& settings, fundamentals::language::NivLanguage language);

[[nodiscard]] fundamentals::Optional<std::uint64_t> lastKnownUserId(QSettings& settings);

// The experiment variant, 0 or 1: stored by the first read, from the instance id, so that an
// installation stays in its variant.
[[nodiscard]] int variant(QSettings& settings);

// The executable description last launched per game id, for the user.
[[nodiscard]] std::map<QString, QString> executablesLastPlayed(QSettings& settings, std::uint64_t userId);

// Whether mods are enabled per game id, for the user.
[[nodiscard]] std::map<QString, bool> userGameModsEnabled(QSettings& settings, std::uint64_t userId);
void setUserGameModEnabled(QSettings& settings, std::uint64_t userId, const QString& gameId, bool enabled);

// The user's group: the id in decimal.
[[nodiscard]] QString userIdGroupName(std::uint64_t userId);

namespace internals {

// The entries of one user's group, game id to stored value, in the order the settings object
// lists them.
using GroupEntries = std::vector<std::pair<QString, QVariant>>;

// Each game once: a later entry of a game already seen is dropped with a warning, and entries
// without a value are left out.
[[nodiscard]] std::map<QString, QString> collectExecutablesLastPlayed(
    const GroupEntries& entries, std::uint64_t userId);
[[nodiscard]] std::map<QString, bool> collectModsEnabled(const GroupEntries& entries, std::uint64_t userId);

} // namespace internals
} // namespace zel::settings
