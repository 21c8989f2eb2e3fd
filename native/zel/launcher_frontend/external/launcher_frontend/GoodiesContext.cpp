/*
 * Turns the page's goodie calls into signals with typed ids, and turns a finished download back
 * into plain text for the page. Nothing is stored between calls, so a repeated request is emitted
 * again and a finish is not matched to an earlier request.
 */
#include "zel/launcher_frontend/external/launcher_frontend/GoodiesContext.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"

namespace zel::launcher_frontend {

GoodiesContext::GoodiesContext(QObject* parent)
    : FrontendContext(parent)
{
}

frontend_contexts::ContextRegistration GoodiesContext::registration()
{
    return {QStringLiteral("goodies"), this, {}};
}

void GoodiesContext::downloadGoodie(const QString& gameId, const QString& goodieId)
{
    logging::logInformation("Requested to download '{}' for '{}'.", goodieId, gameId);
    // The id types differ, so swapping game and goodie here would not go unnoticed as it would
    // with two strings.
    emit downloadGoodieRequested(environment::ZelGameId(gameId), environment::ZelGoodieId(goodieId));
}

void GoodiesContext::openGoodiesDirectory(const QString& gameId, const QString& goodieId)
{
    logging::logInformation("Requested to open '{}' goodies directory for '{}'.", goodieId, gameId);
    emit openGoodiesDirectoryRequested(environment::ZelGameId(gameId), environment::ZelGoodieId(goodieId));
}

void GoodiesContext::detectUnlockedRewards(const QString& gameId)
{
    emit detectUnlockedRewardsRequested(environment::ZelGameId(gameId));
}

void GoodiesContext::downloadGoodieFinishedReceived(
    const environment::ZelGameId& game, const environment::ZelGoodieId& goodie, bool status)
{
    // The signal carries QString, the form in which the page sent its ids.
    emit downloadGoodieFinished(game.text(), goodie.text(), status);
}

} // namespace zel::launcher_frontend
