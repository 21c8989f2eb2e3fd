#pragma once

#include "zel/configuration/ExecutableDescription.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameData.h"
#include "zel/game_handling/GameDetector.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <map>
#include <set>
#include <string>

namespace zel::launcher_frontend {

using LastPlayedExecutables = std::map<environment::ZelGameId, configuration::ExecutableDescription>;

// The "game" context: the initial game (id, platform, version, editions, edition name, the
// character's body gender), the maker's games detected per platform, the last played edition per
// game, and the page's launch requests. Game ids from the page must be known games before a
// request leaves. Main thread.
class GameContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(QString gameId READ gameId NOTIFY gameIdChanged)
    Q_PROPERTY(QString platform READ platform NOTIFY platformChanged)
    Q_PROPERTY(QVariant characterBodyGender READ characterBodyGender NOTIFY characterBodyGenderChanged)
    Q_PROPERTY(QVariant gameVersion READ gameVersion NOTIFY gameVersionChanged)
    Q_PROPERTY(QVariantMap detectedGames READ detectedGames WRITE setDetectedGames NOTIFY detectedGamesChanged)
    Q_PROPERTY(QStringList executables READ executables NOTIFY executablesChanged)
    Q_PROPERTY(QMap<QString, QString> lastPlayed READ lastPlayed NOTIFY lastPlayedChanged)
    Q_PROPERTY(QVariant editionName READ editionName CONSTANT)

public:
    // platform: the text of the initial game's SupportedPlatform.
    GameContext(QString gameId, QString platform, fundamentals::Optional<std::string> gameVersion,
        fundamentals::Optional<game_handling::GameData> characterData,
        std::set<configuration::ExecutableDescription> executables, fundamentals::Optional<QString> editionName,
        QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    [[nodiscard]] QString gameId() const { return m_gameId; }
    [[nodiscard]] QString platform() const { return m_platform; }
    // Null without character data; "<NULL>" when the save has no body gender.
    [[nodiscard]] QVariant characterBodyGender() const;
    [[nodiscard]] QVariant gameVersion() const;
    [[nodiscard]] QVariantMap detectedGames() const { return m_detectedGames; }
    // In the set's order.
    [[nodiscard]] QStringList executables() const;
    [[nodiscard]] QMap<QString, QString> lastPlayed() const;
    [[nodiscard]] QVariant editionName() const { return m_editionName; }

    // Page write: a different map is stored without a notification.
    void setDetectedGames(const QVariantMap& detected);

signals:
    void launchInitialGameRequested(const zel::configuration::ExecutableDescription& executable);
    void launchNonInitialGameRequested(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void launchFailed(const QString& supportedPlatform, const QString& zelGameId);
    void detectedGamesChanged(const QVariantMap& detected);
    // Declared for the page; the values they announce never change.
    void gameIdChanged(const QString& newValue);
    void platformChanged(const QString& newValue);
    void characterBodyGenderChanged(const QVariant& newValue);
    void gameVersionChanged(const QVariant& newValue);
    void executablesChanged(const QStringList& newValue);
    void lastPlayedChanged(const QMap<QString, QString>& newValue);

public slots:
    void launchInitialGame(const QString& description);
    // An empty platform is logged and dropped; an unknown game is logged and answered with
    // launchFailed.
    void launchNonInitialGame(const QString& platform, const QString& gameId);
    void onLaunchFailed(const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    // Publishes every result, also one equal to the last.
    void onGamesDetected(const zel::game_handling::DetectedGames& detected);
    void onLastPlayedChanged(const zel::launcher_frontend::LastPlayedExecutables& executables);

private:
    QString m_gameId;
    QString m_platform;
    fundamentals::Optional<std::string> m_gameVersion;
    fundamentals::Optional<game_handling::GameData> m_characterData;
    std::set<configuration::ExecutableDescription> m_executables;
    QVariant m_editionName;
    LastPlayedExecutables m_lastPlayed;
    QVariantMap m_detectedGames;
};

} // namespace zel::launcher_frontend
