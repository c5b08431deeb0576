#include "app/service/configuration.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include <pugixml.hpp>
#include <sys/xattr.h>

#include "app/service/uc_protocol.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reset.h"

namespace {

const char kAccountKey[] = "K_DS_LA";
const char kPasswordKey[] = "K_DS_LP";

struct Shared {
    std::mutex mutex;
    std::unique_ptr<Configuration> instance;
    Shared() {
        platform::registerResetHook("Configuration", [] { Configuration::resetForTesting(); });
    }
};

Shared& shared() {
    static Shared s;
    return s;
}

void writeNode(pugi::xml_node parent, const platform::Value& v) {
    using platform::ValueKind;
    switch (v.kind()) {
        case ValueKind::Bool:
            parent.append_child(v.boolValue() ? "true" : "false");
            break;
        case ValueKind::Int:
            parent.append_child("integer").text().set(std::to_string(v.integerValue()).c_str());
            break;
        case ValueKind::Double: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", v.doubleValue());
            parent.append_child("real").text().set(buf);
            break;
        }
        case ValueKind::Text:
            parent.append_child("string").text().set(v.text().c_str());
            break;
        case ValueKind::Bytes:
            parent.append_child("data").text().set(platform::base64Encode(v.byteValue()).c_str());
            break;
        case ValueKind::Array: {
            auto node = parent.append_child("array");
            for (const auto& e : v.elements()) writeNode(node, e);
            break;
        }
        case ValueKind::Dict: {
            auto node = parent.append_child("dict");
            for (const auto& [k, e] : v.members()) {
                if (e.isMissingOrNull()) continue;  // a property list has no null
                node.append_child("key").text().set(k.c_str());
                writeNode(node, e);
            }
            break;
        }
        case ValueKind::Missing:
        case ValueKind::Null:
            break;
    }
}

// As deep as the JSON readers go; a deeper file is unreadable rather than a stack overflow
// at every start.
constexpr int kMaxDepth = 512;

std::optional<platform::Value> readNode(const pugi::xml_node& n, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    std::string_view name = n.name();
    if (name == "true") return platform::Value(true);
    if (name == "false") return platform::Value(false);
    if (name == "string") return platform::Value(std::string(n.text().get()));
    if (name == "integer") return platform::Value(static_cast<int64_t>(n.text().as_llong()));
    if (name == "real") return platform::Value(n.text().as_double());
    if (name == "data") {
        std::string text;
        for (char c : std::string_view(n.text().get())) {
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') text.push_back(c);
        }
        auto bytes = platform::base64Decode(text);
        if (!bytes) return std::nullopt;
        return platform::Value::bytes(std::move(*bytes));
    }
    if (name == "array") {
        platform::Value a = platform::Value::array();
        for (auto c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            auto e = readNode(c, depth + 1);
            if (!e) return std::nullopt;
            a.push(std::move(*e));
        }
        return a;
    }
    if (name == "dict") {
        platform::Value d = platform::Value::dict();
        std::optional<std::string> key;
        for (auto c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (std::string_view(c.name()) == "key") {
                if (key) return std::nullopt;
                key = c.text().get();
                continue;
            }
            if (!key) return std::nullopt;
            auto e = readNode(c, depth + 1);
            if (!e) return std::nullopt;
            d.set(*key, std::move(*e));
            key.reset();
        }
        if (key) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

std::optional<std::string> decryptText(const platform::Value& stored) {
    if (!stored.isBytes()) return std::nullopt;
    auto plain = uc::uc_local_decrypt(stored.byteValue());
    if (!plain || plain->empty()) return std::nullopt;
    return uc::toText(*plain);
}

void storeEncrypted(std::string_view text, const char* key) {
    auto cipher = uc::uc_local_encrypt(uc::toBytes(text));
    if (cipher) {
        Configuration::instace().setObject(platform::Value::bytes(std::move(*cipher)), key);
    } else {
        Configuration::instace().removeObjectForKey(key);
    }
}

}  // namespace

namespace plist {

std::string write(const platform::Value& root) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto doctype = doc.append_child(pugi::node_doctype);
    doctype.set_value(
        "plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
    auto top = doc.append_child("plist");
    top.append_attribute("version") = "1.0";
    writeNode(top, root);
    std::string out;
    struct Writer : pugi::xml_writer {
        std::string* out;
        void write(const void* data, size_t size) override {
            out->append(static_cast<const char*>(data), size);
        }
    } writer;
    writer.out = &out;
    doc.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    return out;
}

std::optional<platform::Value> read(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype)) {
        return std::nullopt;
    }
    auto top = doc.child("plist");
    if (!top) return std::nullopt;
    auto first = top.first_child();
    while (first && first.type() != pugi::node_element) first = first.next_sibling();
    if (!first) return std::nullopt;
    return readNode(first, 1);
}

}  // namespace plist

Configuration& Configuration::instace() {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.instance) {
        s.instance.reset(new Configuration());
        s.instance->initDict();
    }
    return *s.instance;
}

void Configuration::resetForTesting() {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    s.instance.reset();
}

std::filesystem::path Configuration::filePath() {
    return platform::AppHome::configuration() / "Config.plist";
}

void Configuration::initDict() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file = filePath();
    if (!fs::exists(file, ec)) {
        fs::create_directories(file.parent_path(), ec);
        // Older versions kept the file in the documents folder.
        fs::path old = platform::AppHome::documents() / "Config.plist";
        if (fs::exists(old, ec)) fs::rename(old, file, ec);
    }
    platform::Value dict = platform::Value::dict();
    if (auto text = platform::readFile(file)) {
        auto parsed = plist::read(*text);
        if (parsed && parsed->isDict()) {
            dict = std::move(*parsed);
        } else {
            // The defaults stand; the file stays where it is until the next change.
            platform::console("Config.plist is unreadable; using the defaults");
        }
    }
    std::lock_guard lock(mutex_);
    dict_ = std::move(dict);
}

platform::Value Configuration::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (!dict_) return {};
    return (*dict_)[key];
}

int64_t Configuration::intForKey(std::string_view key) const {
    platform::Value v = objectForKey(key);
    if (!v.isInt() && !v.isDouble() && !v.isBool()) return INT64_MAX;
    return static_cast<int32_t>(static_cast<uint32_t>(v.integerValue()));
}

void Configuration::setObject(const platform::Value& value, std::string_view key) {
    if (value.isMissingOrNull()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(mutex_);
    if (!dict_) return;
    dict_->set(key, value);
    write(true);
}

void Configuration::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!dict_) return;
    dict_->erase(key);
    write(true);
}

void Configuration::addEntriesFromDictionary(const platform::Value& entries) {
    std::lock_guard lock(mutex_);
    if (!dict_) return;
    for (const auto& [k, v] : entries.members()) {
        if (!v.isMissingOrNull()) dict_->set(k, v);
    }
    write(false);
}

platform::Value Configuration::objectForKey(std::string_view key, bool isBackup) const {
    return objectForKey(std::string(key) + (isBackup ? "_backup" : "_restore"));
}

void Configuration::setObject(const platform::Value& value, std::string_view key, bool isBackup) {
    setObject(value, std::string(key) + (isBackup ? "_backup" : "_restore"));
}

// Called with mutex_ held, so writes land in the order of the changes.
void Configuration::write(bool tagBackup) {
    std::filesystem::path file = filePath();
    if (tagBackup) {
        // Tags the file as it is now; the atomic rewrite below replaces it.
        const char flag = 1;
        setxattr(file.c_str(), "user.com.apple.MobileBackup", &flag, 1, 0);
    }
    // A failed write leaves the file as it was; memory keeps the change.
    platform::writeFileAtomically(file, plist::write(*dict_));
}

std::optional<std::string> Configuration::getAccount() {
    return decryptText(instace().objectForKey(kAccountKey));
}

void Configuration::setAccount(std::string_view account) {
    storeEncrypted(account, kAccountKey);
}

std::optional<std::string> Configuration::getPassword() {
    return decryptText(instace().objectForKey(kPasswordKey));
}

void Configuration::setPassword(std::string_view password) {
    storeEncrypted(password, kPasswordKey);
}
