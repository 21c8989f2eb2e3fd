#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameDetector.h"
#include "zel/sql_fundamentals_zel/Entity.h"

#include <string>
#include <vector>

class QSqlQueryModel;

namespace zel::niv_handling {

namespace internals {

// A row of the store client's installed products, read in bulk only: the single-row operations
// of the base throw.
class InstalledProduct : public sql_fundamentals_zel::Entity {
public:
    std::string productId;
};

// The products of the rows of the installed-products query, in row order. Throws
// GeneralDatabaseError for a row whose "productId" is missing, NULL or no text.
[[nodiscard]] std::vector<InstalledProduct> installedProductsOf(const QSqlQueryModel& model);

} // namespace internals

// Finds the maker's games that the group store client has installed, from a snapshot of the
// client's database taken when the detector is made.
class NivDetector : public game_handling::GameDetector {
public:
    explicit NivDetector(std::vector<internals::InstalledProduct> products);
    ~NivDetector() override;

    // The client's installed products, read from the file or, without one, from the client's
    // database in its common folder. The database belongs to the client: it is only read, never
    // locked for writing. A missing file, an unreadable database or a bad row gives an empty list
    // (the last two after a warning). Never throws.
    [[nodiscard]] static std::vector<internals::InstalledProduct> loadAllProducts(
        const fundamentals::Optional<std::string>& databasePath);

    // The same answer on every call; marks each product found as detected.
    [[nodiscard]] std::set<environment::ZelGameId> detect() override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    std::vector<internals::InstalledProduct> m_products;
};

} // namespace zel::niv_handling
