#pragma once

// The group store client's database as the client leaves it, with the tables that the launcher's
// query reads, in a file of the test's own.

#include "tests/support/common/SqliteConnection.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>

namespace zel::niv_handling::test {

class ClientDatabase {
public:
    explicit ClientDatabase(std::string path)
        : m_path(std::move(path))
    {
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
        execute("CREATE TABLE Languages (id INTEGER PRIMARY KEY, code TEXT NOT NULL);"
                "CREATE TABLE InstalledBaseProducts (productId TEXT, generation INTEGER, languageId INTEGER,"
                " installationPath TEXT, installationId TEXT, buildId TEXT, branch TEXT, installationDate TEXT);"
                "CREATE TABLE AvailableLanguages (productId TEXT, languageId INTEGER, buildId TEXT);"
                "CREATE TABLE ImportedLatestBuildIds (productId TEXT, buildId TEXT);"
                "INSERT INTO Languages VALUES (1, 'en-US'), (2, 'pl-PL');");
    }

    [[nodiscard]] const std::string& path() const noexcept { return m_path; }

    // A product installed in a language the client offers it in; without a build id the join
    // must match the two NULLs. The id goes in as the client writes it: text, or a bare number.
    void install(const std::string& productId, bool withBuild = true, bool asNumber = false) const
    {
        const std::string id = asNumber ? productId : "'" + productId + "'";
        const std::string build = withBuild ? "'b-" + productId + "'" : "NULL";
        execute(fmt::format("INSERT INTO InstalledBaseProducts VALUES ({0}, 2, 1, '/games/{1}', 'i-{1}', {2}, 'live',"
                            " '2024-05-06 07:08:09');"
                            "INSERT INTO AvailableLanguages VALUES ({0}, 1, {2});"
                            "INSERT INTO ImportedLatestBuildIds VALUES ({0}, 'b-next');",
            id, productId, build));
    }

    void execute(const std::string& sql) const
    {
        test_support::SqliteConnection connection(m_path);
        connection.execute(sql);
    }

private:
    std::string m_path;
};

} // namespace zel::niv_handling::test
