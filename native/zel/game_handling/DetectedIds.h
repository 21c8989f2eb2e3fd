#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/optional/Optional.h"

#include <map>
#include <mutex>
#include <utility>

namespace zel::game_handling {

// A store's own ids of the games found installed, by game: written by detection on the game
// handler's worker threads, read by launches and store pages on the main thread. A later
// detection of a game replaces what an earlier one found.
template <typename StoreId>
class DetectedIds {
public:
    void remember(const environment::ZelGameId& gameId, StoreId storeId)
    {
        const std::lock_guard lock(m_mutex);
        m_ids.insert_or_assign(gameId, std::move(storeId));
    }

    // Empty when the game has not been found.
    [[nodiscard]] fundamentals::Optional<StoreId> find(const environment::ZelGameId& gameId) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_ids.find(gameId);
        return found == m_ids.end() ? fundamentals::Optional<StoreId>()
                                    : fundamentals::Optional<StoreId>(found->second);
    }

private:
    mutable std::mutex m_mutex; // guards m_ids
    std::map<environment::ZelGameId, StoreId> m_ids;
};

} // namespace zel::game_handling
