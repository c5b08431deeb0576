#include "app/service/uc_store.h"

#include "app/service/uc_cookies.h"
#include "app/service/uc_protocol.h"
#include "platform/foundation/user_defaults.h"

namespace uc {

std::optional<platform::Value> readProtected(std::string_view key) {
    platform::Value stored = platform::UserDefaults::standard().objectForKey(key);
    std::optional<Bytes> data;
    if (stored.isBytes()) {
        data = stored.byteValue();
    } else if (stored.isText()) {
        // The defaults file keeps bytes as Base64 text.
        data = platform::base64Decode(stored.text());
    }
    if (!data) return std::nullopt;
    auto plain = uc_local_decrypt(*data);
    if (!plain) return std::nullopt;
    return unarchive(*plain);
}

bool writeProtected(std::string_view key, const platform::Value& value) {
    auto cipher = uc_local_encrypt(archive(value));
    if (!cipher) return false;
    platform::UserDefaults::standard().setObject(platform::Value::bytes(std::move(*cipher)), key);
    return true;
}

}  // namespace uc
