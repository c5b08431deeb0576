#include "platform/foundation/user_defaults.h"

#include <utility>

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// JSON keeps every kind but bytes; those are stored as {"$bytes": "<Base64>"}.
nlohmann::json encode(const Value& v) {
    if (v.isBytes()) return nlohmann::json{{"$bytes", base64Encode(v.byteValue())}};
    if (v.isArray()) {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& e : v.elements()) a.push_back(encode(e));
        return a;
    }
    if (v.isDict()) {
        nlohmann::json o = nlohmann::json::object();
        for (const auto& [k, m] : v.members()) {
            if (!m.isMissing()) o[sanitizeUtf8(k)] = encode(m);
        }
        return o;
    }
    return v.toJsonObject();
}

Value decode(const Value& v) {
    if (v.isDict()) {
        if (v.size() == 1 && v["$bytes"].isText()) {
            if (auto b = base64Decode(v["$bytes"].text())) return Value(std::move(*b));
        }
        Value out = Value::dict();
        for (const auto& [k, m] : v.members()) out.set(k, decode(m));
        return out;
    }
    if (v.isArray()) {
        Value out = Value::array();
        for (const auto& e : v.elements()) out.push(decode(e));
        return out;
    }
    return v;
}

}  // namespace

struct UserDefaults::Impl {
    mutable std::mutex mutex;
    fs::path file;
    Value values = Value::dict();

    void load() {
        values = Value::dict();
        std::error_code ec;
        if (!fs::exists(file, ec)) return;
        auto text = readFile(file);
        std::optional<Value> parsed;
        if (text) parsed = Value::fromJson(*text);
        if (!parsed || !parsed->isDict()) {
            console("UserDefaults: " + file.string() + " is unreadable, starting empty");
            return;
        }
        values = decode(*parsed);
    }

    bool save() const {
        std::string text =
            encode(values).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (writeFileAtomically(file, text)) return true;
        console("UserDefaults: could not write " + file.string());
        return false;
    }
};

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults(defaultFilePath());
    return *defaults;
}

fs::path UserDefaults::defaultFilePath() {
    return AppHome::preferences() / "defaults.json";
}

UserDefaults::UserDefaults(fs::path file) : impl_(std::make_unique<Impl>()) {
    impl_->file = std::move(file);
    impl_->load();
}

UserDefaults::~UserDefaults() = default;

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    // const lookup: reading a key must never insert it
    return std::as_const(impl_->values)[key];
}

std::string UserDefaults::stringForKey(std::string_view key) const {
    return objectForKey(key).text();
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    return objectForKey(key).integerValue();
}

double UserDefaults::doubleForKey(std::string_view key) const {
    return objectForKey(key).doubleValue();
}

bool UserDefaults::boolForKey(std::string_view key) const {
    return objectForKey(key).boolValue();
}

bool UserDefaults::hasKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->values.contains(key);
}

void UserDefaults::setObject(const Value& value, std::string_view key) {
    if (value.isMissing() || value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->values.set(key, value);
    impl_->save();
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->values.erase(key)) impl_->save();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(impl_->mutex);
    return impl_->save();
}

void UserDefaults::reloadFromDisk() {
    std::lock_guard lock(impl_->mutex);
    impl_->load();
}

void UserDefaults::reopen(fs::path file) {
    std::lock_guard lock(impl_->mutex);
    impl_->file = std::move(file);
    impl_->load();
}

Value UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->values;
}

fs::path UserDefaults::filePath() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->file;
}

void UserDefaults::resetForTesting() {
    standard().reopen(defaultFilePath());
}

}  // namespace platform
