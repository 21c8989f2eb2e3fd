#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/SupportedPlatform.h"

#include <QtCore/QString>

namespace zel::launcher_frontend {

// The "store" context: the page's store-page buttons as requests, and their outcome. A request
// that cannot be prepared (an empty platform, a game or DLC that is not known) is answered with
// openStoreFinished(false) at once. Main thread.
class StoreContext : public frontend_contexts::FrontendContext {
    Q_OBJECT

public:
    explicit StoreContext(QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

signals:
    void openGameStorePageRequested(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void openDlcStorePageRequested(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelDlcId& dlc);
    void openStoreFinished(bool wasSuccessful);

public slots:
    void openGameStorePage(const QString& platform, const QString& gameId);
    void openDlcStorePage(const QString& platform, const QString& dlcId);
};

} // namespace zel::launcher_frontend
