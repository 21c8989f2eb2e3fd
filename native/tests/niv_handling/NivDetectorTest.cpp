/*
 * Checks reading the installed products from the client's SQLite database, turning them into
 * games, and launching a game through the client. The fixture gives its tests a temporary
 * database, which they fill and read back with loadAllProducts. The table tests pin the mapping
 * between product ids and games. The last test walks the whole path: rows go into a database, the
 * loaded list goes into a detector, detect() marks the products for the process, and the launcher
 * then relies on those marks to choose a product.
 */
#include "zel/niv_handling/NivDetector.h"

#include "zel/niv_handling/NivLauncher.h"
#include "zel/niv_handling/NivProducts.h"
#include "zel/niv_sdk/NivSdk.h"
#include "zel/sql_fundamentals_zel/DatabaseSession.h"
#include "zel/sql_fundamentals_zel/GeneralDatabaseError.h"
#include "zel/sql_fundamentals_zel/ReadStatement.h"

#include "tests/niv_handling/ClientDatabase.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/SqliteConnection.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/RecordingDesktopStarter.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::niv_handling {
namespace {

using environment::ZelGameId;
using platform::desktop_start::RecordingDesktopStarter;
using test::ClientDatabase;
namespace game_ids = environment::game_ids;

// The product id at a position of the table, counted from 1.
const std::string& product(std::size_t position)
{
    // product(5) reads index 4. Position 0 would wrap round to the largest std::size_t, which at()
    // refuses instead of reading outside the table.
    return niv_sdk::productIds().at(position - 1);
}

// Keeps the order and any duplicates, so a comparison with an expected vector checks both as well
// as the ids.
std::vector<std::string> productIdsOf(const std::vector<internals::InstalledProduct>& products)
{
    std::vector<std::string> ids;
    for (const internals::InstalledProduct& installed : products) {
        ids.push_back(installed.productId);
    }
    return ids;
}

// Binary mode keeps line ends untouched, so two results are equal only if the files match byte for
// byte. A file that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// Takes the bare names of one level, without descending into subfolders. The set is needed because
// directory_iterator promises no order, and two listings of the same folder must compare equal.
std::set<std::string> folderEntries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The members build on each other in order: the database path comes from m_folder, so the folder
// must be declared first. It is then also destroyed after the database.
class NivDetectorTest : public ::testing::Test {
protected:
    test_support::DefaultLoggerCapture m_log;
    test_support::TemporaryFolder m_folder;
    ClientDatabase m_database{m_folder.filePath("storage/vessa-2.0.db")};
};

TEST_F(NivDetectorTest, everyInstalledProductIsReadWhateverItsBuild)
{
    // The three table products are installed with differing flags and the fourth id is outside the
    // table. Loading filters on neither; sorting out unknown ids is left to detection.
    m_database.install(product(1));
    m_database.install(product(4), false);
    m_database.install(product(5), true, true);
    m_database.install("9999999999");
    // Installed in a language the client does not offer: not installed for the query.
    m_database.execute(fmt::format(
        "INSERT INTO InstalledBaseProducts VALUES ('{}', 2, 2, '/g', 'i', 'b', 'live', '2024-05-06');", product(6)));

    const auto products = NivDetector::loadAllProducts(m_database.path());

    // The ids are expected in the order of their installation, with product 6 left out.
    EXPECT_EQ(productIdsOf(products), (std::vector<std::string>{product(1), product(4), product(5), "9999999999"}));
    EXPECT_FALSE(m_log.contains("Error while fetching all installed games."));
}

TEST_F(NivDetectorTest, theClientsDatabaseIsOnlyRead)
{
    // The row goes in before the snapshots are taken, so a difference found later can only come
    // from the read.
    m_database.install(product(4));
    const std::string folder = m_folder.filePath("storage");
    const std::string bytesBefore = fileBytes(m_database.path());
    const auto modifiedBefore = std::filesystem::last_write_time(m_database.path());
    const std::set<std::string> entriesBefore = folderEntries(folder);

    EXPECT_EQ(productIdsOf(NivDetector::loadAllProducts(m_database.path())), std::vector<std::string>{product(4)});

    // Bytes, write time and folder listing each catch something else: a changed page, a rewrite
    // with the same content, and a journal or other side file left next to the database.
    EXPECT_EQ(fileBytes(m_database.path()), bytesBefore);
    EXPECT_EQ(std::filesystem::last_write_time(m_database.path()), modifiedBefore);
    EXPECT_EQ(folderEntries(folder), entriesBefore);

    // The client in the middle of a write: the read takes no lock that would stand in its way.
    test_support::SqliteConnection client(m_database.path());
    // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write, so the read
    // below meets a transaction that is really under way.
    client.execute("BEGIN IMMEDIATE;");
    client.execute(fmt::format("INSERT INTO ImportedLatestBuildIds VALUES ('{}', 'b-later');", product(4)));
    EXPECT_EQ(productIdsOf(NivDetector::loadAllProducts(m_database.path())), std::vector<std::string>{product(4)});
    // The commit needs the database free of readers that still hold a lock. Had loadAllProducts
    // kept its connection reading, this would fail as busy.
    EXPECT_NO_THROW(client.execute("COMMIT;"));
}

TEST_F(NivDetectorTest, aMissingOrBadDatabaseGivesNoProducts)
{
    // A null warning marks the case of the missing file, which is reported as plain information
    // and not as an error while fetching.
    struct Case {
        const char* name;
        std::string path;
        const char* warning;
    };
    // 4096 bytes of text are no SQLite header, so the file exists but cannot be read as a
    // database.
    const std::string garbage = m_folder.writeFile("garbage.db", std::string(4096, 'x'));
    const std::string empty = m_folder.filePath("empty.db");
    // The connection is a temporary that ends with this statement, so the file is closed before
    // the load opens it. The result is a valid database that merely lacks the client's tables.
    test_support::SqliteConnection(empty).execute("CREATE TABLE Unrelated (id INTEGER);");
    for (const Case& item : {Case{"missing", m_folder.filePath("none.db"), nullptr},
             Case{"not a database", garbage, "Error while fetching all installed games. "},
             Case{"no tables of the client", empty,
                 "Error while fetching all installed games. no such table: InstalledBaseProducts"}}) {
        // Made anew in each round, so that a line from one case cannot satisfy the check of the
        // next.
        const test_support::DefaultLoggerCapture log;
        EXPECT_TRUE(NivDetector::loadAllProducts(item.path).empty()) << item.name;
        if (item.warning == nullptr) {
            EXPECT_TRUE(log.contains("Vessa database file doesn't exist.", Poco::Message::PRIO_INFORMATION));
            EXPECT_FALSE(log.contains("Error while fetching all installed games."));
        } else {
            EXPECT_TRUE(log.contains(item.warning, Poco::Message::PRIO_WARNING)) << item.name;
        }
    }
    // SQLite by default creates a file that it is asked to open and does not find. The load must
    // not leave such an empty database behind.
    EXPECT_FALSE(std::filesystem::exists(m_folder.filePath("none.db")));
}

TEST_F(NivDetectorTest, aRowWithoutAProductIdSpoilsTheWholeList)
{
    // The client's query cannot bring a NULL id through its joins, so the rows come from a table
    // of their own.
    m_database.execute(
        fmt::format("CREATE TABLE Rows (productId TEXT); INSERT INTO Rows VALUES ('{}'), (NULL);", product(1)));
    sql_fundamentals_zel::DatabaseSession session(QStringLiteral("rows"), m_database.path());
    sql_fundamentals_zel::ReadStatement statement(session);
    statement.execute("SELECT productId FROM Rows");
    // The first row holds a valid id, yet the NULL in the second makes the whole call throw. The
    // caller gets an error and not a list that is silently one product short.
    try {
        (void)internals::installedProductsOf(statement.model());
        FAIL() << "no error";
    } catch (const sql_fundamentals_zel::GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Received row doesn't have valid 'productId' column.");
    }
    // Here the row is present but the column is missing altogether, which counts as the same error
    // as a NULL.
    statement.execute("SELECT 42 AS other");
    EXPECT_THROW((void)internals::installedProductsOf(statement.model()), sql_fundamentals_zel::GeneralDatabaseError);
}

TEST_F(NivDetectorTest, theDefaultDatabaseLiesInTheClientsCommonFolder)
{
    // Must exist before the default path is worked out, because that path starts at the root for
    // ALLUSERSPROFILE.
    const test_support::IsolatedFolderRoots roots;
    const ClientDatabase database(roots.root("ALLUSERSPROFILE") + "/NIV.com/Vessa/storage/vessa-2.0.db");
    database.install(product(3));
    // An empty path stands for the default database. The expected product shows that the file
    // created above was found without being named.
    EXPECT_EQ(productIdsOf(NivDetector::loadAllProducts({})), std::vector<std::string>{product(3)});
}

TEST(NivProductsTest, theTablesMapEveryProductToItsGame)
{
    // Listed in table order, so index 0 belongs to product(1). Products 4 and 5 both map to
    // grimoval3, which is why that game appears twice.
    const std::vector<ZelGameId> games{game_ids::vantor3104, game_ids::tallis, game_ids::tallisLoneSeer,
        game_ids::grimoval3, game_ids::grimoval3, game_ids::grimoval3ModsEditor};
    for (std::size_t position = 1; position <= games.size(); ++position) {
        EXPECT_EQ(gameIdOfProduct(product(position)), games[position - 1]) << position;
    }
    // Two products lead to this game, so the way back from game to product needs a preference:
    // product 5 wins over product 4.
    EXPECT_EQ(preferredProducts().at(game_ids::grimoval3), product(5));
    try {
        (void)gameIdOfProduct("9999999999");
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "The NIV Product ID '9999999999' does not have a mapping to a ZEL Game ID.");
    }
    // Asking about an id outside the table is an error and does not answer false. out_of_range is
    // itself a logic_error, so the exact text is what tells this failure from the missing mapping
    // above.
    try {
        (void)isProductDetected("9999999999");
        FAIL() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
}

// Detection marks products for the whole process, so each case runs in a process of its own.
TEST(NivDetectionTest, theDetectedProductsDecideTheGamesAndTheirLaunch)
{
    struct Case {
        const char* name;
        std::vector<std::string> installed;
        std::set<ZelGameId> games;
        ZelGameId launched;
        std::string launchedWith; // empty: the launch fails
    };
    // With products 4 and 5 installed, grimoval3 starts with the preferred 5; with 4 alone it
    // falls back to 4. Product 6 yields only the mods editor, so launching grimoval3 finds neither
    // 4 nor 5 and fails. The unknown id adds no game and does not stop product 1 from being
    // detected.
    const std::vector<Case> cases{
        {"products 4 and 5", {product(4), product(5)}, {game_ids::grimoval3}, game_ids::grimoval3, product(5)},
        {"product 4 only", {product(4)}, {game_ids::grimoval3}, game_ids::grimoval3, product(4)},
        {"product 6 only", {product(6)}, {game_ids::grimoval3ModsEditor}, game_ids::grimoval3, ""},
        {"an unknown product", {"9999999999", product(1)}, {game_ids::vantor3104}, game_ids::vantor3104, product(1)},
        {"nothing", {}, {}, game_ids::vantor3104, ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The body is a lambda, so the return further down ends only the current case and the loop
        // goes on with the next.
        test_support::runInFreshProcess([&item] {
            test_support::DefaultLoggerCapture log;
            test_support::TemporaryFolder folder;
            const ClientDatabase database(folder.filePath("vessa-2.0.db"));
            for (const std::string& productId : item.installed) {
                database.install(productId);
            }
            NivDetector detector(NivDetector::loadAllProducts(database.path()));

            // Detection must come before any launch, since it sets the marks that the launcher
            // looks up.
            EXPECT_EQ(detector.detect(), item.games);
            // A second detection gives the same answer.
            EXPECT_EQ(detector.detect(), item.games);
            EXPECT_EQ(detector.platform().value(), "niv");
            for (const std::string& productId : item.installed) {
                // The unknown id is skipped because both isProductDetected and gameIdOfProduct
                // throw for it.
                if (productId != "9999999999") {
                    EXPECT_TRUE(isProductDetected(productId));
                    EXPECT_TRUE(log.contains(fmt::format(
                        "Detected NIV game '{}' with productId '{}'.", gameIdOfProduct(productId), productId)));
                }
            }
            // Compares two booleans, so the line must appear when no game was found and must be
            // absent otherwise.
            EXPECT_EQ(log.contains("No games detected for platform 'niv'."), item.games.empty());

            RecordingDesktopStarter starter;
            NivLauncher launcher(file_system::Path("/opt/vessa/VessaClient"), starter);
            if (item.launchedWith.empty()) {
                try {
                    launcher.launch(item.launched);
                    // ADD_FAILURE notes the failure without returning, so the check that no
                    // program was started still runs.
                    ADD_FAILURE() << "no error";
                } catch (const std::logic_error& error) {
                    EXPECT_EQ(std::string(error.what()),
                        fmt::format(
                            "The ZEL Game ID '{}' does not have a mapping to a NIV Product ID.", item.launched));
                }
                EXPECT_TRUE(starter.programs().empty());
                return;
            }
            launcher.launch(item.launched);
            const auto programs = starter.programs();
            // ASSERT and not EXPECT, because the next lines index the first element.
            ASSERT_EQ(programs.size(), 1U);
            EXPECT_EQ(programs[0].program, "/opt/vessa/VessaClient");
            EXPECT_EQ(
                programs[0].arguments, (std::vector<std::string>{"/command=runGame", "/gameId=" + item.launchedWith}));
            // The working folder is the executable's own path without the file name, and it keeps
            // its trailing slash.
            EXPECT_EQ(programs[0].folder, "/opt/vessa/");
        });
    }
}

} // namespace
} // namespace zel::niv_handling
