/*
 * Translates between product ids and game ids and remembers, with one flag per product, what was
 * detected in this process. The two mapping tables are built once from niv_sdk::productIds and
 * only read afterwards, so they need no lock, while the flags change at run time and sit behind a
 * mutex. A launch lookup in productIdOfGame joins both: until markProductDetected has run for one
 * of a game's products, that game resolves to an exception.
 */
#include "zel/niv_handling/NivProducts.h"

#include "zel/niv_sdk/NivSdk.h"

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>

namespace zel::niv_handling {

namespace {

using environment::ZelGameId;
namespace game_ids = environment::game_ids;

// Written by detection on its worker thread, read by launches on the main thread.
struct DetectedProducts {
    DetectedProducts()
    {
        // Each known id gets its entry up front, so a missing key later means an unknown product,
        // not one that is merely undetected.
        for (const std::string& productId : niv_sdk::productIds()) {
            detected.emplace(productId, false);
        }
    }

    // The flag of a product of the table; under the mutex.
    bool& flag(const std::string& productId)
    {
        const auto found = detected.find(productId);
        if (found == detected.end()) {
            throw std::out_of_range("invalid map<K, T> key");
        }
        return found->second;
    }

    std::mutex mutex; // guards detected
    std::map<std::string, bool> detected;
};

DetectedProducts& detectedProducts()
{
    static DetectedProducts record;
    return record;
}

} // namespace

const std::map<std::string, ZelGameId>& productGames()
{
    static const std::map<std::string, ZelGameId> table = [] {
        const auto& ids = niv_sdk::productIds();
        // The index alone ties an id to its game, so this list must follow the order of
        // productIds. Both ids[3] and ids[4] lead to grimoval3, which is why the way back from a
        // game needs a choice.
        return std::map<std::string, ZelGameId>{
            {ids[0], game_ids::vantor3104},
            {ids[1], game_ids::tallis},
            {ids[2], game_ids::tallisLoneSeer},
            {ids[3], game_ids::grimoval3},
            {ids[4], game_ids::grimoval3},
            {ids[5], game_ids::grimoval3ModsEditor},
        };
    }();
    return table;
}

const std::map<ZelGameId, std::string>& preferredProducts()
{
    static const std::map<ZelGameId, std::string> table{{game_ids::grimoval3, niv_sdk::productIds()[4]}};
    return table;
}

ZelGameId gameIdOfProduct(const std::string& productId)
{
    const auto& table = productGames();
    const auto found = table.find(productId);
    if (found == table.end()) {
        throw std::logic_error(
            fmt::format("The NIV Product ID '{}' does not have a mapping to a ZEL Game ID.", productId));
    }
    return found->second;
}

std::string productIdOfGame(const ZelGameId& gameId)
{
    const std::string* first = nullptr;
    for (const auto& [productId, productGame] : productGames()) {
        if (productGame == gameId && isProductDetected(productId)) {
            first = &productId;
            break;
        }
    }
    if (first == nullptr) {
        throw std::logic_error(
            fmt::format("The ZEL Game ID '{}' does not have a mapping to a NIV Product ID.", gameId));
    }
    // With ids[3] and ids[4] both detected, the loop stops at whichever sorts lower as text, yet
    // ids[4] is returned; with only ids[3] detected, ids[3] stays.
    const auto preferred = preferredProducts().find(gameId);
    if (preferred != preferredProducts().end() && isProductDetected(preferred->second)) {
        return preferred->second;
    }
    return *first;
}

bool isProductDetected(const std::string& productId)
{
    DetectedProducts& record = detectedProducts();
    const std::lock_guard lock(record.mutex);
    return record.flag(productId);
}

void markProductDetected(const std::string& productId)
{
    DetectedProducts& record = detectedProducts();
    const std::lock_guard lock(record.mutex);
    record.flag(productId) = true;
}

} // namespace zel::niv_handling
