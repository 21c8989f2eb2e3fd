/*
 * Turns typed reads and writes into QSettings keys: single values sit at the root, per-user values
 * two groups deep. Those keys resolve against whatever group is open, so the functions expect the
 * caller to have none open. Writers set the value first and then call saveSettingsFile; the
 * instance id and the variant are also written by their first read, the variant being derived from
 * the id. The per-user reads copy the open group into a plain list, which the collect functions
 * turn into a map without touching the settings object.
 */
#include "zel/settings/LauncherSettings.h"

#include "zel/fundamentals/GroupOpener.h"
#include "zel/fundamentals/Uuid.h"
#include "zel/fundamentals/language/UnknownLanguageError.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/SettingsFileSaving.h"

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>

namespace zel::settings {
namespace {

namespace language = fundamentals::language;

// The user's group inside a top-level group, open for the opener's life.
class UserGroup {
public:
    UserGroup(QSettings& settings, const QString& topGroup, std::uint64_t userId)
        : m_top(topGroup, settings)
        , m_user(userIdGroupName(userId), settings)
    {
    }

private:
    // Declaration order matters: the top group opens first and the user's inside it, and
    // destruction runs in reverse, closing the inner one first.
    fundamentals::GroupOpener m_top;
    fundamentals::GroupOpener m_user;
};

internals::GroupEntries entriesOfCurrentGroup(QSettings& settings)
{
    internals::GroupEntries entries;
    // childKeys lists only keys directly in the open group, with names relative to it, so entries
    // in deeper groups are left out.
    for (const QString& key : settings.childKeys()) {
        entries.emplace_back(key, settings.value(key));
    }
    return entries;
}

} // namespace

EndingSettings openLauncherSettings(const QString& folder)
{
    return openSettingsFile(QDir::cleanPath(folder) + QDir::separator() + launcherSettingsFileName);
}

QString instanceId(QSettings& settings)
{
    // A missing key gives an invalid variant, which fails the type test below and leads to a new
    // identifier.
    const QVariant stored = settings.value(instanceIdKey);
    // A list (the INI form of a text with commas) is no identifier either.
    if (stored.userType() == QMetaType::QString) {
        return stored.toString();
    }
    const QString created = fundamentals::generateUuid();
    settings.setValue(instanceIdKey, created);
    saveSettingsFile(settings);
    return created;
}

fundamentals::Optional<language::NivLanguage> language(QSettings& settings)
{
    if (!settings.contains(languageKey)) {
        return {};
    }
    try {
        return language::fromLanguageCode(settings.value(languageKey).toString().toStdString());
    } catch (const language::UnknownLanguageError& error) {
        logging::logError("Failed to parse persisted language. {}", error.message());
        return {};
    }
}

void setLanguage(QSettings& settings, language::NivLanguage language)
{
    // Looked up before anything is set, so a language that throws here leaves the stored code as
    // it was.
    const std::string& code = language::languageTable()[language::toTableIndex(language)].code();
    settings.setValue(languageKey, QString::fromStdString(code));
    saveSettingsFile(settings);
}

fundamentals::Optional<std::uint64_t> lastKnownUserId(QSettings& settings)
{
    if (settings.contains(lastKnownUserIdKey)) {
        bool converted = false;
        const std::uint64_t userId = settings.value(lastKnownUserIdKey).toULongLong(&converted);
        // Text that is not an unsigned number, such as "12a", leaves this false and ends as if no
        // id were stored.
        if (converted) {
            logging::logInformation("Read user ID '{}' from the settings file.", userId);
            return userId;
        }
    }
    logging::logInformation("No user ID in the settings file.");
    return {};
}

int variant(QSettings& settings)
{
    if (settings.contains(variantKey)) {
        return settings.value(variantKey).toInt();
    }
    // On a fresh file this call creates and saves the identifier first, so the variant is never
    // drawn from an id that was not set.
    const QByteArray digest = QCryptographicHash::hash(instanceId(settings).toUtf8(), QCryptographicHash::Md5);
    // The lowest bit of the last digest byte decides: 0xA7 gives 1, 0xA6 gives 0.
    const int chosen = static_cast<unsigned char>(digest.back()) & 1;
    settings.setValue(variantKey, chosen);
    saveSettingsFile(settings);
    return chosen;
}

std::map<QString, QString> executablesLastPlayed(QSettings& settings, std::uint64_t userId)
{
    // Must stay a named object: a temporary would close both groups before the entries are read.
    const UserGroup group(settings, executablesLastPlayedKey, userId);
    return internals::collectExecutablesLastPlayed(entriesOfCurrentGroup(settings), userId);
}

std::map<QString, bool> userGameModsEnabled(QSettings& settings, std::uint64_t userId)
{
    const UserGroup group(settings, userGameModsEnabledKey, userId);
    return internals::collectModsEnabled(entriesOfCurrentGroup(settings), userId);
}

void setUserGameModEnabled(QSettings& settings, std::uint64_t userId, const QString& gameId, bool enabled)
{
    const UserGroup group(settings, userGameModsEnabledKey, userId);
    // For user 42 the full key is UserGameModsEnabled/42/<gameId>. A slash in the game id would
    // open a deeper group, which the read does not list.
    settings.setValue(gameId, enabled);
    saveSettingsFile(settings);
}

QString userIdGroupName(std::uint64_t userId)
{
    return QString::number(userId);
}

namespace internals {

std::map<QString, QString> collectExecutablesLastPlayed(const GroupEntries& entries, std::uint64_t userId)
{
    std::map<QString, QString> executables;
    for (const auto& [game, value] : entries) {
        if (value.isNull()) {
            continue;
        }
        // emplace never overwrites, so the first entry of a game wins.
        if (!executables.emplace(game, value.toString()).second) {
            logging::logWarning("Discovered a duplicated game executable description entry, '{}', of the game '{}' "
                                "for user '{}'. This entry will be ignored.",
                value.toString(), game, userId);
        }
    }
    return executables;
}

std::map<QString, bool> collectModsEnabled(const GroupEntries& entries, std::uint64_t userId)
{
    std::map<QString, bool> switches;
    for (const auto& [game, value] : entries) {
        if (value.isNull()) {
            logging::logWarning("Discovered a mod entry without its enable status in the game '{}' for user '{}'. "
                                "This entry will be ignored.",
                game, userId);
            continue;
        }
        // Text from the file converts by Qt's rule: empty, "0" and "false" in any case are false,
        // other text is true.
        if (!switches.emplace(game, value.toBool()).second) {
            logging::logWarning("Discovered a duplicated game mod entry, '{}', of the game '{}' for user '{}'. This "
                                "entry will be ignored.",
                value.toString(), game, userId);
        }
    }
    return switches;
}

} // namespace internals
} // namespace zel::settings
