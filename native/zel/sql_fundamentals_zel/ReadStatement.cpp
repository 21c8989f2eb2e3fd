#include "zel/sql_fundamentals_zel/ReadStatement.h"

#include "zel/sql_fundamentals_zel/DatabaseSession.h"
#include "zel/sql_fundamentals_zel/GeneralDatabaseError.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace zel::sql_fundamentals_zel {

void ReadStatement::execute(const std::string& sql, const std::vector<QVariant>& values)
{
    QSqlQuery query(session().connection());
    if (query.prepare(QString::fromStdString(sql))) {
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        static_cast<void>(query.exec());
    }
    // A query that did not run hands its error to the model.
    m_model.setQuery(query);
    // A statement without a result (one that makes a temporary table, say) stays "able to fetch
    // more" for ever: the loop ends when a fetch brings no row.
    while (m_model.canFetchMore()) {
        const int rowsBefore = m_model.rowCount();
        m_model.fetchMore();
        if (m_model.rowCount() == rowsBefore) {
            break;
        }
    }
    const QSqlError error = m_model.lastError();
    if (error.isValid()) {
        // Failures found by Qt itself, such as a wrong number of values, have no database text.
        const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
        throw InternalDatabaseError(text.toStdString());
    }
}

} // namespace zel::sql_fundamentals_zel
