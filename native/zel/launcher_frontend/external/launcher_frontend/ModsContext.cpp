/*
 * Keeps two maps keyed by game id text, the mods switches and the minimum game versions, and
 * brings page and application into step through them. Calls from the page become request signals;
 * news from the application is compared with the stored map first and announced only when
 * something differs. Each announcement carries the whole map, not just the changed game.
 */
#include "zel/launcher_frontend/external/launcher_frontend/ModsContext.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"

namespace zel::launcher_frontend {

ModsContext::ModsContext(const MinimumGameVersions& minimumVersions, QObject* parent)
    : FrontendContext(parent)
    , m_minimumVersions(toStringMap(minimumVersions))
{
}

frontend_contexts::ContextRegistration ModsContext::registration()
{
    return {QStringLiteral("mods"), this, {}};
}

void ModsContext::setIsModsEnabled(const QVariantMap& switches)
{
    // No signal follows a write by the page, so other listeners do not learn of it from here.
    if (switches != m_modsSwitches) {
        m_modsSwitches = switches;
    }
}

void ModsContext::setMinGameVersion(const QMap<QString, QString>& versions)
{
    if (versions != m_minimumVersions) {
        m_minimumVersions = versions;
        emit minGameVersionChanged(m_minimumVersions);
    }
}

void ModsContext::setModsEnabled(const QString& gameId, bool isEnabled)
{
    logging::logDebug("F->N: setModsEnabled Game: {}, isEnabled: {}", gameId, isEnabled);
    const environment::ZelGameId game(gameId);
    // The page sees its own change at once, before the application acts on it.
    onModsEnabledChanged(game, fundamentals::Optional<bool>(isEnabled));
    // Emitted even when the switch already had this value: the comparison in onModsEnabledChanged
    // holds back only the notice to the page.
    emit modsEnabledChangeRequested(game, isEnabled);
}

void ModsContext::abortModsDeploy()
{
    logging::logDebug("F->N: Requested to abort mods deploy.");
    emit modsDeployAbortRequested();
}

void ModsContext::openModsErrorLog()
{
    logging::logDebug("F->N: Requested to open Mods error log.");
    emit openModsErrorLogRequested();
}

void ModsContext::launchGrimoval3ModsEditor()
{
    logging::logDebug("F->N: Requested to launch Grimoval3 ModsEditor.");
    emit launchGrimoval3ModsEditorRequested();
}

void ModsContext::onModsEnabledChanged(
    const environment::ZelGameId& game, const fundamentals::Optional<bool>& isEnabled)
{
    // A game seen for the first time gets a null entry, so the comparison below works alike for
    // new and known games. The entry stays even when the new value is null too.
    auto entry = m_modsSwitches.find(game.text());
    if (entry == m_modsSwitches.end()) {
        entry = m_modsSwitches.insert(game.text(), QVariant());
    }
    // Null equals only an empty optional. A stored null with false arriving is a change, since "no
    // value yet" is not "disabled"; a stored false with false is not.
    const bool unchanged
        = entry->isNull() ? !isEnabled.hasValue() : isEnabled.hasValue() && entry->toBool() == isEnabled.value();
    if (unchanged) {
        logging::logDebug("N->F: onModsEnabledChanged({}={}) not sending to frontend.", game, isEnabled);
        return;
    }
    *entry = isEnabled.hasValue() ? QVariant(isEnabled.value()) : QVariant();
    logging::logDebug("N->F: onModsEnabledChanged({}={}) sending to frontend.", game, isEnabled);
    emit isModsEnabledChanged(m_modsSwitches);
}

void ModsContext::onMinGameVersionChanged(const MinimumGameVersions& minVersions)
{
    bool changed = false;
    for (const auto& [game, version] : minVersions) {
        // A game not stored yet is added here with an empty text, which then differs from any
        // non-empty version.
        QString& stored = m_minimumVersions[game.text()];
        if (stored != version.text()) {
            stored = version.text();
            changed = true;
            logging::logDebug("N->F: onMinGameVersionChanged({} : {}).", game, version.text());
        }
    }
    // One signal after the loop covers all games: three changed versions give three log lines but
    // a single announcement.
    if (changed) {
        logging::logDebug("N->F: onMinGameVersionChanged() sending to frontend.");
        emit minGameVersionChanged(m_minimumVersions);
    }
}

QMap<QString, QString> toStringMap(const MinimumGameVersions& versions)
{
    QMap<QString, QString> map;
    for (const auto& [game, version] : versions) {
        map.insert(game.text(), version.text());
    }
    return map;
}

} // namespace zel::launcher_frontend
