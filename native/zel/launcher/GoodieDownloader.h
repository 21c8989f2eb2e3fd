#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/scheduling/OperationExecutor.h"

#include <QtCore/QObject>

namespace zel::http {
class HttpClientManager;
}

namespace zel::launcher {

// Downloads goodies into the player's Downloads folder. Not part of this program yet: every
// download fails. Main thread; its executor is pumped by the tick.
class GoodieDownloader : public QObject {
    Q_OBJECT

public:
    GoodieDownloader(http::HttpClientManager& httpClientManager, bool usesMakerAccount, QObject* parent)
        : QObject(parent)
        , m_executor("Goodie Downloader executor", 1)
        , m_httpClientManager(httpClientManager)
        , m_usesMakerAccount(usesMakerAccount)
    {
    }

    [[nodiscard]] scheduling::OperationExecutor& executor() noexcept { return m_executor; }

    void downloadGoodie(const environment::ZelGameId& game, const environment::ZelGoodieId& goodie)
    {
        emit downloadGoodieFinished(game, goodie, false);
    }

signals:
    void downloadGoodieFinished(
        const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie, bool status);

public slots:
    void openGoodiesDirectory(const zel::environment::ZelGameId&, const zel::environment::ZelGoodieId&) { }

private:
    scheduling::OperationExecutor m_executor;
    http::HttpClientManager& m_httpClientManager;
    bool m_usesMakerAccount;
};

} // namespace zel::launcher
