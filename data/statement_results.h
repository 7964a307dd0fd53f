#pragma once

#include "db_result.h"

#include <mysql.h>

#include <optional>

// The failure a prepared statement reports.
DbFailure statementFailure(MYSQL_STMT* stmt);

// Reads every row of an executed statement into `rows`, each value typed by its column's type.
std::optional<DbFailure> fetchRows(MYSQL_STMT* stmt, Rows& rows);

// Reads what an executed statement answers after its first result (a CALL's own status, a
// procedure's late failure), so that the link stays in step; further rows are dropped.
std::optional<DbFailure> drainResults(MYSQL_STMT* stmt);
