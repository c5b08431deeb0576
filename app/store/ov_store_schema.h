#pragma once

class SqliteDatabase;

// The store's tables, exactly as every installed copy has them.
class OVStoreSchema {
  public:
    // Makes the tables `db` lacks and writes the version; false only when another connection
    // held the file. `complete` (when given) tells whether every table was made.
    static bool createTables(SqliteDatabase& db, bool* complete = nullptr);
};
