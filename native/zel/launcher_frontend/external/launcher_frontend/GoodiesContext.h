#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/frontend_contexts/FrontendContext.h"

#include <QtCore/QString>
#include <QtCore/QVector>

namespace zel::launcher_frontend {

// The "goodies" context: goodie downloads, the goodies folder and the unlocked rewards. Ids from
// the page are passed on as text, unchecked: the receiver checks them against the known games and
// goodies before building a path or address from them. Main thread.
class GoodiesContext : public frontend_contexts::FrontendContext {
    Q_OBJECT

public:
    explicit GoodiesContext(QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

signals:
    void downloadGoodieFinished(const QString& game, const QString& goodie, bool status);
    void unlockedRewards(const QVector<int>& unlockedRewards);
    void downloadGoodieRequested(const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie);
    void openGoodiesDirectoryRequested(
        const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie);
    void detectUnlockedRewardsRequested(const zel::environment::ZelGameId& game);

public slots:
    void downloadGoodie(const QString& gameId, const QString& goodieId);
    void openGoodiesDirectory(const QString& gameId, const QString& goodieId);
    void detectUnlockedRewards(const QString& gameId);
    void downloadGoodieFinishedReceived(
        const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie, bool status);
};

} // namespace zel::launcher_frontend
