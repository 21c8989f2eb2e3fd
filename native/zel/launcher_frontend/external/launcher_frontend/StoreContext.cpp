/*
 * Turns the page's store-page calls into requests with a checked platform and id. Both slots run
 * their preparation through handlePageInput, whose second callback logs the error and reports
 * openStoreFinished(false). A prepared request gets no outcome here, because success is known only
 * after the receiver has acted.
 */
#include "zel/launcher_frontend/external/launcher_frontend/StoreContext.h"

#include "zel/frontend_contexts/ChannelConventions.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/launcher_frontend/external/launcher_frontend/KnownIdentifiers.h"
#include "zel/logging/Logging.h"

namespace zel::launcher_frontend {

StoreContext::StoreContext(QObject* parent)
    : FrontendContext(parent)
{
}

frontend_contexts::ContextRegistration StoreContext::registration()
{
    return {QStringLiteral("store"), this, {}};
}

void StoreContext::openGameStorePage(const QString& platform, const QString& gameId)
{
    logging::logInformation("Requested to open '{}' game store page on the '{}' platform.", gameId, platform);
    frontend_contexts::handlePageInput(
        [&] {
            // Built before the id is looked up, so when both are bad the platform's error is the
            // one logged.
            fundamentals::SupportedPlatform supportedPlatform(platform.toStdString());
            // The argument is evaluated before the signal is raised: for an unknown game
            // knownGameId throws and no request goes out.
            emit openGameStorePageRequested(supportedPlatform, knownGameId(gameId));
        },
        [&](const std::string& error) {
            logging::logError(
                "Failed to prepare the requested game, {}, for launching the store page. {}", gameId, error);
            // Answers the page even though no request was emitted, so that it is not left waiting
            // for an outcome.
            emit openStoreFinished(false);
        });
}

void StoreContext::openDlcStorePage(const QString& platform, const QString& dlcId)
{
    logging::logInformation("Requested to open '{}' DLC store page on the '{}' platform.", dlcId, platform);
    frontend_contexts::handlePageInput(
        [&] {
            fundamentals::SupportedPlatform supportedPlatform(platform.toStdString());
            // As with games, an unknown DLC throws before the signal is raised.
            emit openDlcStorePageRequested(supportedPlatform, knownDlcId(dlcId));
        },
        [&](const std::string& error) {
            logging::logError(
                "Failed to prepare the requested DLC, {}, for launching the store page. {}", dlcId, error);
            emit openStoreFinished(false);
        });
}

} // namespace zel::launcher_frontend
