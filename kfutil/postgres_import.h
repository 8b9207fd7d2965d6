// postgres_import.h - rows read back from the tables a PostgreSQL export
// made (postgres_tables.h), for `kfutil import --postgres`: the records in
// the order of their positions, each followed by its chain in the order of
// place, as the import takes rows from a text form; and the keys the
// export wrote down.
#ifndef ORVANEL_KFUTIL_POSTGRES_IMPORT_H
#define ORVANEL_KFUTIL_POSTGRES_IMPORT_H

#include <memory>
#include <string>
#include <vector>

#include "kfcopy/key_definitions.h"
#include "record_forms.h"

typedef struct pg_conn PGconn;

namespace kfutil {

class PostgresRows {
public:
    // Connects (the connection string goes to libpq as it stands), reads
    // the key definitions and starts the query; error() says what failed.
    PostgresRows(const std::string& conninfo, const std::string& table);
    ~PostgresRows();
    PostgresRows(const PostgresRows&) = delete;
    PostgresRows& operator=(const PostgresRows&) = delete;

    const std::string& error() const { return error_; }
    const std::vector<kfcopy::KeyDefinition>& keys() const { return keys_; }
    bool has_chains() const { return has_chains_; }

    // The next row: true with `row` filled, false at the end or when
    // error() is set.
    bool next(InputRow& row);

private:
    bool failed(const std::string& what);
    std::string quoted(const std::string& name);

    PGconn* connection_ = nullptr;
    std::vector<kfcopy::KeyDefinition> keys_;
    bool has_chains_ = false;
    bool querying_ = false;
    long rows_ = 0;
    std::string error_;
};

}  // namespace kfutil

#endif
