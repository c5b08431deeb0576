#include "platform/foundation/keychain.h"

#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/value.h"

namespace platform {

namespace fs = std::filesystem;

// One JSON file: {"<service>": {"<account>": "<Base64 secret>"}}.
struct Keychain::Impl {
    mutable std::mutex mutex;
    fs::path root;
    bool failing = false;

    fs::path file() const { return root / "keychain.json"; }

    // Reads the file each time, so two processes (or a reinstall) see the same items.
    // `damaged` tells a file that reads but holds no items from one that does not read.
    std::optional<Value> load(bool* damaged = nullptr) const {
        std::error_code ec;
        if (!fs::exists(file(), ec)) return Value::dict();
        auto text = readFile(file());
        if (!text) return std::nullopt;
        auto v = Value::fromJson(*text);
        if (!v || !v->isDict()) {
            console("Keychain: " + file().string() + " is unreadable");
            if (damaged) *damaged = true;
            return std::nullopt;
        }
        return v;
    }

    // A write over a damaged file: the file is kept aside and the items start afresh, or
    // nothing could ever be kept again.
    std::optional<Value> loadForWriting() const {
        bool damaged = false;
        std::optional<Value> items = load(&damaged);
        if (items || !damaged) return items;
        std::string error;
        const std::optional<fs::path> aside = setAsideDamaged(file(), &error);
        if (!aside) {
            console("Keychain: " + file().string() + " could not be set aside: " + error);
            return std::nullopt;
        }
        console("Keychain: the unreadable file is kept as " + aside->string());
        return Value::dict();
    }
};

Keychain& Keychain::shared() {
    static Keychain* keychain = new Keychain(defaultRoot());
    return *keychain;
}

fs::path Keychain::defaultRoot() {
    return userDataDir() / "keychain";
}

Keychain::Keychain(fs::path root) : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
}

Keychain::~Keychain() = default;

std::optional<std::string> Keychain::get(std::string_view service, std::string_view account,
                                         Status* status) const {
    auto report = [&](Status s) {
        if (status) *status = s;
    };
    std::lock_guard lock(impl_->mutex);
    if (impl_->failing) {
        report(Failure);
        return std::nullopt;
    }
    auto items = impl_->load();
    if (!items) {
        report(IoError);
        return std::nullopt;
    }
    const Value& all = *items;
    const Value& item = all[service][account];
    if (!item.isText()) {
        report(ItemNotFound);
        return std::nullopt;
    }
    auto bytes = base64Decode(item.text());
    if (!bytes) {
        report(IoError);
        return std::nullopt;
    }
    report(Ok);
    return std::string(bytes->begin(), bytes->end());
}

Keychain::Status Keychain::set(std::string_view service, std::string_view account,
                               std::string_view secret) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->failing) return Failure;
    auto items = impl_->loadForWriting();
    if (!items) return IoError;
    Value& entries = (*items)[service];
    if (!entries.isDict()) entries = Value::dict();
    entries.set(account,
                base64Encode(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
    if (!writeFileAtomically(impl_->file(), items->toJson())) return IoError;
    return Ok;
}

Keychain::Status Keychain::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->failing) return Failure;
    auto items = impl_->load();
    if (!items) return IoError;
    Value* entries = nullptr;
    if (auto* m = items->mutableMembers()) {
        auto it = m->find(service);
        if (it != m->end()) entries = &it->second;
    }
    if (!entries || !entries->erase(account)) return ItemNotFound;
    if (entries->empty()) items->erase(service);
    if (!writeFileAtomically(impl_->file(), items->toJson())) return IoError;
    return Ok;
}

void Keychain::setFailing(bool failing) {
    std::lock_guard lock(impl_->mutex);
    impl_->failing = failing;
}

void Keychain::setRoot(fs::path root) {
    std::lock_guard lock(impl_->mutex);
    impl_->root = std::move(root);
}

fs::path Keychain::root() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->root;
}

fs::path Keychain::filePath() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->file();
}

void Keychain::resetForTesting(const fs::path& root) {
    Keychain& k = shared();
    k.setRoot(root);
    k.setFailing(false);
}

}  // namespace platform
