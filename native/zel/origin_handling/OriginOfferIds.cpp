/*
 * Holds the known offer ids, the game each one belongs to, and the offer id last remembered for
 * each game. Detection reduces a manifest name to an offer id, looks up its game and remembers the
 * pair; a launch reads the pair back by game id. The tables are function-local statics, built on
 * first use, which the language makes safe when several threads arrive at once.
 */
#include "zel/origin_handling/OriginOfferIds.h"

#include "zel/game_handling/DetectedIds.h"
#include "zel/logging/Logging.h"
#include "zel/origin_handling/OriginOfferIdSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace zel::origin_handling {

namespace {

using environment::ZelGameId;

// Filled from knownOfferIds(), so each known offer gets a row; emplace ignores a repeated id.
const std::map<QString, ZelGameId>& offerGameIds()
{
    static const std::map<QString, ZelGameId> table = [] {
        std::map<QString, ZelGameId> rows;
        for (const QString& offerId : knownOfferIds()) {
            rows.emplace(offerId, environment::game_ids::grimoval3);
        }
        return rows;
    }();
    return table;
}

game_handling::DetectedIds<QString>& detectedOfferIds()
{
    static game_handling::DetectedIds<QString> ids;
    return ids;
}

} // namespace

const std::vector<QString>& knownOfferIds()
{
    static const std::vector<QString> table = [] {
        std::vector<QString> rows;
        for (const std::string_view offerId : settings::knownOfferIds) {
            // The length is passed along because a string_view need not end in a null character.
            rows.push_back(QString::fromUtf8(offerId.data(), static_cast<int>(offerId.size())));
        }
        return rows;
    }();
    return table;
}

QString offerIdOfManifestName(const QString& fileName)
{
    QString offerId = fileName;
    offerId.remove(QStringLiteral(".mfst"));
    offerId.remove(QStringLiteral("@subscription"));
    offerId.remove(QStringLiteral("@gifting"));
    return offerId;
}

fundamentals::Optional<ZelGameId> gameIdForOfferId(const QString& offerId)
{
    const std::vector<QString>& known = knownOfferIds();
    // An unknown offer is an ordinary case and returns empty. A known offer without a row would
    // mean that the two tables disagree, which is a programming error and therefore throws below.
    if (std::find(known.begin(), known.end(), offerId) == known.end()) {
        return {};
    }
    const auto& table = offerGameIds();
    const auto found = table.find(offerId);
    if (found == table.end()) {
        throw std::logic_error(
            fmt::format("The Origin App ID '{}' does not have a mapping to a ZEL Game ID.", offerId));
    }
    logging::logDebug("Found mapping for the app id '{}' to ZEL Game ID '{}'.", offerId, found->second);
    return found->second;
}

QString detectedOfferIdFor(const ZelGameId& gameId)
{
    const auto offerId = detectedOfferIds().find(gameId);
    // Nothing is stored until detection has found the game, so a launch without a prior detection
    // ends here.
    if (!offerId.hasValue()) {
        throw std::logic_error(
            fmt::format("The ZEL Game ID '{}' does not have a mapping to an Origin App ID.", gameId));
    }
    return offerId.value();
}

void rememberDetectedOfferId(const ZelGameId& gameId, const QString& offerId)
{
    detectedOfferIds().remember(gameId, offerId);
}

} // namespace zel::origin_handling
