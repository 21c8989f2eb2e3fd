#pragma once

#include "zel/configuration/GameEdition.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <map>
#include <set>

namespace zel::launcher {

using DetectedGames = std::map<fundamentals::SupportedPlatform, std::set<environment::ZelGameId>>;

// Finds the maker's games installed through every store and launches those that are not the
// initial game. Detection and launch are not part of this program yet: nothing is found. Main
// thread.
class GameHandler : public QObject {
    Q_OBJECT

public:
    GameHandler(QString gameDirectory, fundamentals::SupportedPlatform platform, environment::ZelGameId initialGameId,
        std::set<configuration::GameEdition> editions, QObject* parent)
        : QObject(parent)
        , m_gameDirectory(std::move(gameDirectory))
        , m_platform(std::move(platform))
        , m_initialGameId(std::move(initialGameId))
        , m_editions(std::move(editions))
    {
    }

    // Emits gamesDetected with what was found.
    void detectGames() { emit gamesDetected(DetectedGames()); }

signals:
    void gamesDetected(const zel::launcher::DetectedGames& detected);
    void launchFailed(const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void launchSucceeded(const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);

public slots:
    void onLaunchNonInitialGame(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game)
    {
        emit launchFailed(platform, game);
    }
    void onLaunchGrimoval3ModsEditor() { }

private:
    QString m_gameDirectory;
    fundamentals::SupportedPlatform m_platform;
    environment::ZelGameId m_initialGameId;
    std::set<configuration::GameEdition> m_editions;
};

} // namespace zel::launcher
