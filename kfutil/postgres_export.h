// postgres_export.h - the PostgreSQL form of an export (postgres_tables.h):
// straight into a server through libpq, all of it in one transaction, or
// as a script that psql runs (psql -v ON_ERROR_STOP=1 -f OUT.sql).
#ifndef ORVANEL_KFUTIL_POSTGRES_EXPORT_H
#define ORVANEL_KFUTIL_POSTGRES_EXPORT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "record_rows.h"

namespace kfutil {

struct PostgresExport {
    int16_t handle = 0;      // the open keyed file
    bool deleted = false;    // the deleted records too
    std::string table;       // the base name of the tables
    std::function<void(const RecordRow&)> counted;  // sees every row once
};

// Into the server the connection string names (given to libpq as it
// stands). Returns "" when done, else what went wrong; nothing is left in
// the server then.
std::string export_to_postgres(const PostgresExport& what, const std::string& conninfo);

// As a script into `out`. Returns "" when done, else what went wrong.
std::string export_postgres_script(const PostgresExport& what, std::FILE* out);

}  // namespace kfutil

#endif
