#pragma once

#include "zel/environment/ZelIdentifiers.h"

#include <QtCore/QObject>
#include <QtCore/QVector>

#include <cstdint>
#include <functional>

namespace zel::http {
class HttpClientManager;
}
namespace zel::scheduling {
class OperationExecutor;
}

namespace zel::launcher {

// Reads the player's unlocked rewards from the rewards service. Not part of this program yet:
// nothing is unlocked. Main thread.
class RewardsHandler : public QObject {
    Q_OBJECT

public:
    RewardsHandler(http::HttpClientManager& httpClientManager, scheduling::OperationExecutor& executor, QObject* parent)
        : QObject(parent)
        , m_httpClientManager(httpClientManager)
        , m_executor(executor)
    {
    }

    void detectUnlockedRewards(const environment::ZelGameId&, const std::function<std::uint64_t()>&)
    {
        emit unlockedRewards({});
    }

signals:
    void unlockedRewards(const QVector<int>& unlockedRewards);

private:
    http::HttpClientManager& m_httpClientManager;
    scheduling::OperationExecutor& m_executor;
};

} // namespace zel::launcher
