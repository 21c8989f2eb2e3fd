#pragma once

#include "zel/sql_fundamentals_zel/DatabaseStatement.h"

#include <QtCore/QVariant>
#include <QtSql/QSqlQueryModel>

#include <string>
#include <vector>

namespace zel::sql_fundamentals_zel {

// A query whose whole result is loaded into a model, from which the caller reads the rows
// (record(row), then the fields by column name).
class ReadStatement : public DatabaseStatement {
public:
    using DatabaseStatement::DatabaseStatement;

    // Runs the query with the values bound, in order, to its "?" placeholders: every value a
    // caller puts into a query travels this way, never inside the SQL text. Throws
    // InternalDatabaseError with the driver's text when the query fails.
    void execute(const std::string& sql, const std::vector<QVariant>& values = {});

    [[nodiscard]] const QSqlQueryModel& model() const noexcept { return m_model; }

private:
    QSqlQueryModel m_model;
};

} // namespace zel::sql_fundamentals_zel
