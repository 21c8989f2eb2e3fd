#pragma once

// The group store's products of the maker's games and the launcher's game ids, and which of the
// products were detected in this process. Every table may be used from any thread.

#include "zel/environment/ZelIdentifiers.h"

#include <map>
#include <string>

namespace zel::niv_handling {

// Every product of niv_sdk::productIds with its game; read-only.
[[nodiscard]] const std::map<std::string, environment::ZelGameId>& productGames();

// The product a game launches with when it was detected, for games with several products.
[[nodiscard]] const std::map<environment::ZelGameId, std::string>& preferredProducts();

// Throws std::logic_error for a product outside the table.
[[nodiscard]] environment::ZelGameId gameIdOfProduct(const std::string& productId);

// The detected product to launch the game with: its preferred product when that was detected,
// else its first detected one in ascending product-id order. Throws std::logic_error when none of
// its products was detected.
[[nodiscard]] std::string productIdOfGame(const environment::ZelGameId& gameId);

// Throws std::out_of_range for a product outside the table.
[[nodiscard]] bool isProductDetected(const std::string& productId);

// Flags only ever go from false to true. Throws std::out_of_range for a product outside the table.
void markProductDetected(const std::string& productId);

} // namespace zel::niv_handling
