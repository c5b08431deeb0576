#pragma once

// A store that refuses to write the user's row, as a full or failing disk would.

#include <gtest/gtest.h>

#include "app/store/ov_db_tool.h"
#include "tests/store/store_test_util.h"

namespace accounttest {

inline void refuseUserRows() {
    // The store file and its tables exist from here on.
    ASSERT_FALSE(OVDBTool::findUserList().failed());
    storetest::RawDb db(OVDBTool::databasePath());
    ASSERT_TRUE(db.ok());
    for (const char* when : {"INSERT", "UPDATE"}) {
        ASSERT_TRUE(db.exec(std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when +
                            " ON userInfo BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    }
}

}  // namespace accounttest
