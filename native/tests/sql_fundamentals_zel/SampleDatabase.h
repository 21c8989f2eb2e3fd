#pragma once

#include "tests/support/common/TemporaryFolder.h"

#include <string>

namespace zel::sql_fundamentals_zel::test_support {

// A real SQLite file in a temporary folder, written through SQLite itself, as another program
// leaves its database: the table "products" (id, name) with the rows 1 to rowCount named
// "product-<id>", and one row 5000 named "O'Brien's".
class SampleDatabase {
public:
    static constexpr int rowCount = 1000;

    SampleDatabase();

    [[nodiscard]] const std::string& path() const noexcept { return m_path; }
    [[nodiscard]] const zel::test_support::TemporaryFolder& folder() const noexcept { return m_folder; }
    // The whole file, to show that a read left it as it was.
    [[nodiscard]] std::string contents() const;

private:
    zel::test_support::TemporaryFolder m_folder;
    std::string m_path;
};

} // namespace zel::sql_fundamentals_zel::test_support
