/*
 * Gives the page text forms of the typed game data and turns its launch calls into typed requests.
 * The initial game's data is fixed at construction, while detected and last played games arrive
 * later through slots that store them and then signal. Page input is converted inside
 * handlePageInput, so a text that does not convert ends in a log line and, for an unknown game, an
 * answer to the page.
 */
#include "zel/launcher_frontend/external/launcher_frontend/GameContext.h"

#include "zel/frontend_contexts/ChannelConventions.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/launcher_frontend/external/launcher_frontend/KnownIdentifiers.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <utility>

namespace zel::launcher_frontend {

GameContext::GameContext(QString gameId, QString platform, fundamentals::Optional<std::string> gameVersion,
    fundamentals::Optional<game_handling::GameData> characterData,
    std::set<configuration::ExecutableDescription> executables, fundamentals::Optional<QString> editionName,
    QObject* parent)
    : FrontendContext(parent)
    , m_gameId(std::move(gameId))
    , m_platform(std::move(platform))
    , m_gameVersion(std::move(gameVersion))
    , m_characterData(std::move(characterData))
    , m_executables(std::move(executables))
    , m_editionName(frontend_contexts::toPageValue(editionName))
{
    // The channel looks the property's and the signal's type up by its name; unregistered, the
    // page would read nothing for lastPlayed. Idempotent.
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
}

frontend_contexts::ContextRegistration GameContext::registration()
{
    return {QStringLiteral("game"), this, {}};
}

QVariant GameContext::characterBodyGender() const
{
    if (!m_characterData.hasValue()) {
        return {};
    }
    // An accessor must not throw towards the channel; a gender outside the two has no text.
    QVariant gender;
    // The assignment happens only once formatting has succeeded. If it throws, gender stays null
    // and the page gets the same answer as without character data.
    frontend_contexts::handlePageInput(
        [&] { gender = QString::fromStdString(fmt::format("{}", m_characterData.value().bodyGender)); },
        [](const std::string& error) { logging::logError("{}", error); });
    return gender;
}

QVariant GameContext::gameVersion() const
{
    return frontend_contexts::toPageValue(m_gameVersion);
}

QStringList GameContext::executables() const
{
    QStringList texts;
    for (const configuration::ExecutableDescription& executable : m_executables) {
        texts.push_back(executable.text());
    }
    return texts;
}

// Built from the typed map at each call. The property and the change signal both use this method,
// so they give the page the same texts.
QMap<QString, QString> GameContext::lastPlayed() const
{
    QMap<QString, QString> map;
    for (const auto& [game, executable] : m_lastPlayed) {
        map.insert(game.text(), executable.text());
    }
    return map;
}

// What the page writes lasts until the next detection result, which replaces the whole map.
void GameContext::setDetectedGames(const QVariantMap& detected)
{
    if (detected != m_detectedGames) {
        m_detectedGames = detected;
    }
}

void GameContext::launchInitialGame(const QString& description)
{
    logging::logDebug("F->N: Requested to launch initial game with description '{}'.", description);
    emit launchInitialGameRequested(configuration::ExecutableDescription(description));
}

void GameContext::launchNonInitialGame(const QString& platform, const QString& gameId)
{
    logging::logDebug("F->N: Requested to launch '{}' on the '{}' platform instead.", gameId, platform);
    // Only a request for a game that is not known is answered: the page shows its failure.
    bool answerFailure = false;
    // The flag is true only while the game id is looked up. An unusable platform throws before
    // that and is just logged; an unknown game throws with the flag set, so it is logged and
    // answered with the page's own two texts. The flag is reset before the emit, so an exception
    // from a directly connected receiver is not reported as an unknown game.
    frontend_contexts::handlePageInput(
        [&] {
            fundamentals::SupportedPlatform supportedPlatform(platform.toStdString());
            answerFailure = true;
            const environment::ZelGameId game = knownGameId(gameId);
            answerFailure = false;
            emit launchNonInitialGameRequested(supportedPlatform, game);
        },
        [&](const std::string& error) {
            logging::logError("Failed to prepare the requested game, {}, for launching. {}", gameId, error);
            if (answerFailure) {
                emit launchFailed(platform, gameId);
            }
        });
}

void GameContext::onLaunchFailed(const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game)
{
    emit launchFailed(QString::fromStdString(platform.value()), game.text());
}

// Builds a fresh map instead of merging: a platform absent from the new result disappears for the
// page, while one with no games stays, with an empty list.
void GameContext::onGamesDetected(const game_handling::DetectedGames& detected)
{
    QVariantMap map;
    for (const auto& [platform, games] : detected) {
        QStringList ids;
        std::string listed;
        for (const environment::ZelGameId& game : games) {
            ids.push_back(game.text());
            // The separator is added only once something is listed, so games a and b read 'a',
            // 'b'. A platform without games is logged as [''].
            listed += fmt::format("{}'{}'", listed.empty() ? "" : ", ", game);
        }
        map.insert(QString::fromStdString(platform.value()), ids);
        logging::logDebug("N->F: Games detected for platform '{}': [{}].", platform.value(),
            listed.empty() ? std::string("''") : listed);
    }
    m_detectedGames = map;
    emit detectedGamesChanged(m_detectedGames);
}

void GameContext::onLastPlayedChanged(const LastPlayedExecutables& executables)
{
    // Unlike detection results, an equal map is dropped without a signal.
    if (executables == m_lastPlayed) {
        return;
    }
    m_lastPlayed = executables;
    // The member is replaced first because lastPlayed() reads it to build the text map that the
    // signal carries.
    emit lastPlayedChanged(lastPlayed());
}

} // namespace zel::launcher_frontend
