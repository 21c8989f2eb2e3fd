#pragma once

// Origin's offer ids of the maker's games (build settings), and the offer id under which each game
// was last detected in this process. Every table may be used from any thread.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QString>

#include <vector>

namespace zel::origin_handling {

// The known offer ids, in their fixed order; every one is a Grimoval 3 offer.
[[nodiscard]] const std::vector<QString>& knownOfferIds();

// The offer id a manifest file name stands for: the name without ".mfst", "@subscription" and
// "@gifting".
[[nodiscard]] QString offerIdOfManifestName(const QString& fileName);

// Empty, silently, for an offer id that is not known.
[[nodiscard]] fundamentals::Optional<environment::ZelGameId> gameIdForOfferId(const QString& offerId);

// Throws std::logic_error for a game not detected in this process.
[[nodiscard]] QString detectedOfferIdFor(const environment::ZelGameId& gameId);

// Remembers the offer id under which the game was found, replacing an earlier one. Rows are never
// removed.
void rememberDetectedOfferId(const environment::ZelGameId& gameId, const QString& offerId);

} // namespace zel::origin_handling
