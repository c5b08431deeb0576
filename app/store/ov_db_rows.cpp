/*
 * Helpers shared by the table code: text goes through the cipher only when present, so an absent
 * value stays absent in both directions.
 */
#include "app/store/ov_db_rows.h"

#include <string_view>

#include "app/store/aes_on_openssl.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"

namespace ovdb {

Text encrypt(const Text& plain) {
    if (!plain) return std::nullopt;
    // The salvage matches accounts by their encrypted names, so equal input must keep giving equal
    // output.
    return AESonOpenSSL::aesEncrypt(std::string_view(*plain));
}

Text decrypt(const Text& stored) {
    if (!stored) return std::nullopt;
    return AESonOpenSSL::aesDecrypt(std::string_view(*stored));
}

std::string now() {
    return platform::formatDate(platform::wallNow(), "yyyy-MM-dd HH:mm:ss");
}

Text signedInName() {
    return OVUserInfo::sharedUser().signedUpName();
}

// Call before any rollback: the error text is fetched from db only here.
void logFailure(const char* what, SqliteDatabase& db) {
    platform::consolef("%s %s", what, db.lastError().c_str());
}

}  // namespace ovdb
