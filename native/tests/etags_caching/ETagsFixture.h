#pragma once

#include "zel/etags_caching/ETagsDb.h"
#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/SqliteConnection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zel::etags_caching::test_support {

// The table as the group store client creates it; the programs never do.
inline constexpr const char* eTagsSchema = R"(
CREATE TABLE ETags(
    id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    requestUrlHash TEXT NOT NULL
        CONSTRAINT UK_ETags_requestUrl UNIQUE
        CONSTRAINT CK_ETags_requestUrl CHECK(trim(requestUrlHash) <> ''),
    eTag TEXT NOT NULL CONSTRAINT CK_ETags_eTag CHECK(trim(eTag) <> ''),
    response BLOB NOT NULL,
    requestedAt TEXT NOT NULL CONSTRAINT CK_ETags_requestedAt CHECK(trim(requestedAt) <> '')
);)";

// The ETag database of the suffix "test" in the shared storage folder (which the test main
// points into a temporary folder), created fresh with its table for each test and removed after.
class ETagsTest : public ::testing::Test {
protected:
    static constexpr const char* suffix = "test";

    ETagsTest()
    {
        logging::setConfiguredLoggers({{"Database", 8}});
        std::filesystem::create_directories(storageFolder());
        removeFile();
    }
    ~ETagsTest() override
    {
        logging::setConfiguredLoggers({});
        removeFile();
    }

    void createTable() { zel::test_support::SqliteConnection(path()).execute(eTagsSchema); }

    [[nodiscard]] static std::string path() { return ETagsDb::databasePath(suffix); }

    [[nodiscard]] std::vector<std::string> applicationLines() const
    {
        return zel::test_support::logLines(m_applicationLog);
    }
    [[nodiscard]] std::vector<std::string> databaseLines() const { return zel::test_support::logLines(m_databaseLog); }

    zel::test_support::LogCapture m_applicationLog{logging::defaultLoggerName()};
    zel::test_support::LogCapture m_databaseLog{"Database"};

private:
    static std::string storageFolder() { return std::filesystem::path(path()).parent_path().string(); }
    static void removeFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path(), ignored);
        std::filesystem::remove(path() + "-journal", ignored);
    }
};

} // namespace zel::etags_caching::test_support
