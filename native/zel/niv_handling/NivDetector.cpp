/*
 * Finds which known games are installed by matching product ids from the store client's database
 * against the ids the SDK lists. The work has two stages: loadAllProducts reads the database once
 * and turns failures into an empty list, then a detector built from that list answers detect
 * without touching the database again. A game installed after the load therefore shows up only
 * with a newly loaded list and a new detector.
 */
#include "zel/niv_handling/NivDetector.h"

#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/clocks/ScopeTimer.h"
#include "zel/logging/Logging.h"
#include "zel/niv_handling/NivProducts.h"
#include "zel/niv_sdk/NivSdk.h"
#include "zel/service_library/StandardFolders.h"
#include "zel/sql_fundamentals_zel/GeneralDatabaseError.h"
#include "zel/sql_fundamentals_zel/ReadStatement.h"
#include "zel/sql_fundamentals_zel/TransactionSession.h"

#include <QtSql/QSqlQueryModel>
#include <QtSql/QSqlRecord>

#include <algorithm>
#include <exception>
#include <utility>

namespace zel::niv_handling {

namespace {

constexpr const char* sessionName = "NivDetector Load All Products";
constexpr const char* databaseFileName = "vessa-2.0.db";
constexpr const char* databaseFolderName = "storage";
constexpr const char* productIdColumn = "productId";

// The inner joins drop a product that has no matching language row, while the outer join keeps one
// without an imported latest build, with NULL as latestBuildId. Build ids get an extra IS NULL
// test because NULL = NULL is not true in SQL, so products without a build would otherwise vanish.
// Of the selected columns, only productId is read below.
constexpr const char* installedProductsQuery = "\nSELECT\n"
                                               "\tibp.productId,\n"
                                               "\tibp.generation,\n"
                                               "\tl.code,\n"
                                               "\tibp.installationPath,\n"
                                               "\tibp.installationId,\n"
                                               "\tibp.buildId,\n"
                                               "\tibp.branch,\n"
                                               "\tSTRFTIME('%s', ibp.installationDate) AS installationDate,\n"
                                               "\tilbi.buildId AS latestBuildId\n"
                                               "\tFROM InstalledBaseProducts AS ibp\n"
                                               "\tINNER JOIN AvailableLanguages AS al\n"
                                               "\t\tON ibp.languageId = al.languageId\n"
                                               "\t\t\tAND (ibp.buildId = al.buildId OR (ibp.buildId IS NULL AND "
                                               "al.buildId IS NULL))\n"
                                               "\t\t\tAND ibp.productId = al.productId\n"
                                               "\tINNER JOIN Languages AS l\n"
                                               "\t\tON al.languageId = l.id\n"
                                               "\tLEFT OUTER JOIN ImportedLatestBuildIds AS ilbi\n"
                                               "\t\tON ibp.productId = ilbi.productId\n"
                                               "\t";

// A TracedError's message, without the stack trace of its full text.
std::string errorText(const std::exception& error)
{
    // The cast gives null for any other exception type, which then falls through to what().
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error)) {
        return traced->message();
    }
    return error.what();
}

std::string defaultDatabasePath()
{
    return service_library::commonVessaDirectory() + "/" + databaseFolderName + "/" + databaseFileName;
}

std::vector<internals::InstalledProduct> readProducts(sql_fundamentals_zel::DatabaseSession& session)
{
    const fundamentals::ScopeTimer timer(
        "allEntries (" + sql_fundamentals_zel::entityTypeName(internals::InstalledProduct{}) + ")");
    sql_fundamentals_zel::ReadStatement statement(session);
    statement.execute(installedProductsQuery);
    return internals::installedProductsOf(statement.model());
}

} // namespace

// Duplicate product ids are kept as separate entries; detect copes with them, since it only asks
// whether some entry matches.
std::vector<internals::InstalledProduct> internals::installedProductsOf(const QSqlQueryModel& model)
{
    std::vector<internals::InstalledProduct> products;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QSqlRecord record = model.record(row);
        const QVariant value = record.value(QString::fromLatin1(productIdColumn));
        // The value is invalid when the record has no such column and null when the database holds
        // NULL. One bad row throws away the whole list, not just that row.
        if (!value.isValid() || value.isNull() || !value.canConvert<QString>()) {
            throw sql_fundamentals_zel::GeneralDatabaseError("Received row doesn't have valid 'productId' column.");
        }
        internals::InstalledProduct product;
        product.productId = value.toString().toStdString();
        products.push_back(std::move(product));
    }
    return products;
}

NivDetector::NivDetector(std::vector<internals::InstalledProduct> products)
    : m_products(std::move(products))
{
}

NivDetector::~NivDetector() = default;

// Nothing is passed on to the caller: std::exception is caught around the path lookup, the opening
// and the reading alike, so an empty result can mean either no products or a failed read. Only the
// log tells them apart.
std::vector<internals::InstalledProduct> NivDetector::loadAllProducts(
    const fundamentals::Optional<std::string>& databasePath)
{
    try {
        const std::string path = databasePath.hasValue() ? databasePath.value() : defaultDatabasePath();
        // Read-only: the connection never takes the file's write lock.
        sql_fundamentals_zel::TransactionSession transaction(QString::fromLatin1(sessionName), path);
        // No session is treated as nothing installed, not as an error, so no warning is logged on
        // this path.
        if (!transaction.hasSession()) {
            return {};
        }
        // The rows are copied into plain strings before the transaction goes out of scope, so the
        // result does not depend on the connection.
        return readProducts(transaction.session());
    } catch (const std::exception& error) {
        logging::logWarning("Error while fetching all installed games. {}", errorText(error));
        return {};
    }
}

std::set<environment::ZelGameId> NivDetector::detect()
{
    std::set<environment::ZelGameId> games;
    // The loop runs over the SDK's ids, not over the installed products, so a product the SDK does
    // not list is ignored. With SDK ids A and B and installed products B, B and C, only B is
    // found, and it is marked once per call.
    for (const std::string& productId : niv_sdk::productIds()) {
        const bool installed = std::any_of(m_products.begin(), m_products.end(),
            [&](const internals::InstalledProduct& product) { return product.productId == productId; });
        if (!installed) {
            continue;
        }
        const environment::ZelGameId gameId = gameIdOfProduct(productId);
        logging::logDebug("Detected NIV game '{}' with productId '{}'.", gameId, productId);
        // The set holds each game once, even if two product ids map to the same game; both
        // products are still marked.
        games.insert(gameId);
        markProductDetected(productId);
    }
    if (games.empty()) {
        logging::logDebug("No games detected for platform '{}'.", fundamentals::platforms::niv.value());
    }
    return games;
}

fundamentals::SupportedPlatform NivDetector::platform() const
{
    return fundamentals::platforms::niv;
}

} // namespace zel::niv_handling
