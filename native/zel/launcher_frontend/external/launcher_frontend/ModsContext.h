#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameVersion.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <map>

namespace zel::launcher_frontend {

using MinimumGameVersions = std::map<environment::ZelGameId, game_handling::GameVersion>;

// The "mods" context: per game, whether mods are enabled and the game version mods need, the
// progress of a mods deployment, and the page's mods requests. Game ids from the page are passed
// on as text, unchecked: the receiver checks them against the known games. Main thread.
class ModsContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(QVariantMap isModsEnabled READ isModsEnabled WRITE setIsModsEnabled NOTIFY isModsEnabledChanged)
    Q_PROPERTY(
        QMap<QString, QString> minGameVersion READ minGameVersion WRITE setMinGameVersion NOTIFY minGameVersionChanged)

public:
    ModsContext(const MinimumGameVersions& minimumVersions, QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    [[nodiscard]] QVariantMap isModsEnabled() const { return m_modsSwitches; }
    [[nodiscard]] QMap<QString, QString> minGameVersion() const { return m_minimumVersions; }

    // Page writes: a different switch map is stored silently; a different version map is stored
    // and announced.
    void setIsModsEnabled(const QVariantMap& switches);
    void setMinGameVersion(const QMap<QString, QString>& versions);

signals:
    void modsEnabledChangeRequested(const zel::environment::ZelGameId& gameId, bool isEnabled);
    void modsDeployAbortRequested();
    void openModsErrorLogRequested();
    void launchGrimoval3ModsEditorRequested();
    void isModsEnabledChanged(const QVariantMap& newValue);
    void minGameVersionChanged(const QMap<QString, QString>& newValue);
    void modsDeployStarted();
    void modsDeployProgress(int completed);
    void modsDeploySucceeded();
    void modsDeployFailed(int exitCode);

public slots:
    void setModsEnabled(const QString& gameId, bool isEnabled);
    void abortModsDeploy();
    void openModsErrorLog();
    void launchGrimoval3ModsEditor();

    // A null switch is one the application has no value for yet.
    void onModsEnabledChanged(
        const zel::environment::ZelGameId& game, const zel::fundamentals::Optional<bool>& isEnabled);
    // Games missing from the map keep their stored versions.
    void onMinGameVersionChanged(const zel::launcher_frontend::MinimumGameVersions& minVersions);

private:
    QVariantMap m_modsSwitches;
    QMap<QString, QString> m_minimumVersions;
};

// One entry per game: its id's text and its version's text.
[[nodiscard]] QMap<QString, QString> toStringMap(const MinimumGameVersions& versions);

} // namespace zel::launcher_frontend
