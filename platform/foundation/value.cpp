#include "platform/foundation/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace platform {

namespace {

const Value& missingValue() {
    static const Value m;
    return m;
}

const std::string& emptyText() {
    static const std::string s;
    return s;
}

int64_t saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Leading blanks, optional sign, digits up to the first non-digit; saturating.
int64_t integerFromText(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (overflow) continue;
        uint64_t digit = uint64_t(s[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            overflow = true;
            magnitude = limit;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    if (negative) {
        return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
    return static_cast<int64_t>(magnitude);
}

double doubleFromText(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    s.remove_prefix(i);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        return (!s.empty() && s.front() == '-') ? -HUGE_VAL : HUGE_VAL;
    }
    if (r.ec != std::errc()) return 0;
    return d;
}

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Collections quote texts that would read ambiguously, as the platform's description does.
bool needsQuotes(const std::string& s) {
    if (s.empty()) return true;
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c >= 0x80)) return true;
    }
    return false;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
    return out;
}

constexpr int kMaxJsonDepth = 512;

bool convertFromJson(const nlohmann::json& j, Value& out, int depth) {
    if (depth > kMaxJsonDepth) return false;
    switch (j.type()) {
        case nlohmann::json::value_t::null:
            out = Value::null();
            return true;
        case nlohmann::json::value_t::boolean:
            out = Value(j.get<bool>());
            return true;
        case nlohmann::json::value_t::number_integer:
            out = Value(j.get<int64_t>());
            return true;
        case nlohmann::json::value_t::number_unsigned: {
            uint64_t u = j.get<uint64_t>();
            if (u <= uint64_t(INT64_MAX)) {
                out = Value(static_cast<int64_t>(u));
            } else {
                out = Value(static_cast<double>(u));
            }
            return true;
        }
        case nlohmann::json::value_t::number_float:
            out = Value(j.get<double>());
            return true;
        case nlohmann::json::value_t::string:
            out = Value(j.get_ref<const std::string&>());
            return true;
        case nlohmann::json::value_t::binary: {
            const auto& b = j.get_binary();
            out = Value(Value::Bytes(b.begin(), b.end()));
            return true;
        }
        case nlohmann::json::value_t::array: {
            Value::Array a;
            a.reserve(j.size());
            for (const auto& e : j) {
                Value v;
                if (!convertFromJson(e, v, depth + 1)) return false;
                a.push_back(std::move(v));
            }
            out = Value(std::move(a));
            return true;
        }
        case nlohmann::json::value_t::object: {
            Value::Members m;
            for (auto it = j.begin(); it != j.end(); ++it) {
                Value v;
                if (!convertFromJson(it.value(), v, depth + 1)) return false;
                m.insert_or_assign(it.key(), std::move(v));
            }
            out = Value(std::move(m));
            return true;
        }
        case nlohmann::json::value_t::discarded:
            return false;
    }
    return false;
}

}  // namespace

Value::Value(const char* s) {
    if (s == nullptr) {
        data_ = NullTag{};
    } else {
        data_ = std::string(s);
    }
}

Value::Value(std::initializer_list<std::pair<std::string, Value>> members) {
    Members m;
    for (const auto& [k, v] : members) m.insert_or_assign(k, v);
    data_ = std::move(m);
}

int64_t Value::integerValue() const {
    switch (kind()) {
        case ValueKind::Bool:
            return std::get<bool>(data_) ? 1 : 0;
        case ValueKind::Int:
            return std::get<int64_t>(data_);
        case ValueKind::Double:
            return saturate(std::get<double>(data_));
        case ValueKind::Text:
            return integerFromText(std::get<std::string>(data_));
        default:
            return 0;
    }
}

int Value::intValue() const {
    int64_t v = integerValue();
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

double Value::doubleValue() const {
    switch (kind()) {
        case ValueKind::Bool:
            return std::get<bool>(data_) ? 1.0 : 0.0;
        case ValueKind::Int:
            return static_cast<double>(std::get<int64_t>(data_));
        case ValueKind::Double:
            return std::get<double>(data_);
        case ValueKind::Text:
            return doubleFromText(std::get<std::string>(data_));
        default:
            return 0.0;
    }
}

bool Value::boolValue() const {
    switch (kind()) {
        case ValueKind::Bool:
            return std::get<bool>(data_);
        case ValueKind::Int:
            return std::get<int64_t>(data_) != 0;
        case ValueKind::Double:
            return std::get<double>(data_) != 0.0;
        case ValueKind::Text: {
            // Leading blanks, then Y/y/T/t, or a sign and zeros followed by a digit 1-9.
            const std::string& s = std::get<std::string>(data_);
            size_t i = 0;
            while (i < s.size() && isBlank(s[i])) ++i;
            if (i == s.size()) return false;
            char c = s[i];
            if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
            if (c == '+' || c == '-') ++i;
            while (i < s.size() && s[i] == '0') ++i;
            return i < s.size() && s[i] >= '1' && s[i] <= '9';
        }
        default:
            return false;
    }
}

const std::string& Value::text() const {
    if (auto* s = std::get_if<std::string>(&data_)) return *s;
    return emptyText();
}

std::string Value::textOr(std::string_view fallback) const {
    if (auto* s = std::get_if<std::string>(&data_)) return *s;
    return std::string(fallback);
}

const Value::Bytes& Value::byteValue() const {
    static const Bytes empty;
    if (auto* b = std::get_if<Bytes>(&data_)) return *b;
    return empty;
}

std::string Value::describe() const {
    std::string out;
    describeInto(out, 0);
    return out;
}

void Value::describeInto(std::string& out, int indent) const {
    const std::string pad(size_t(indent) * 4, ' ');
    const std::string innerPad(size_t(indent + 1) * 4, ' ');
    switch (kind()) {
        case ValueKind::Missing:
            out += "(null)";
            break;
        case ValueKind::Null:
            out += "<null>";
            break;
        case ValueKind::Bool:
            out += std::get<bool>(data_) ? "1" : "0";
            break;
        case ValueKind::Int:
            out += std::to_string(std::get<int64_t>(data_));
            break;
        case ValueKind::Double:
            out += formatDouble(std::get<double>(data_));
            break;
        case ValueKind::Text:
            out += std::get<std::string>(data_);
            break;
        case ValueKind::Bytes: {
            static const char* hex = "0123456789abcdef";
            const Bytes& b = std::get<Bytes>(data_);
            out += '<';
            for (size_t i = 0; i < b.size(); ++i) {
                if (i > 0 && i % 4 == 0) out += ' ';
                out += hex[b[i] >> 4];
                out += hex[b[i] & 15];
            }
            out += '>';
            break;
        }
        case ValueKind::Array: {
            const Array& a = std::get<Array>(data_);
            out += "(\n";
            for (size_t i = 0; i < a.size(); ++i) {
                out += innerPad;
                if (a[i].isText() && needsQuotes(a[i].text())) {
                    out += quoted(a[i].text());
                } else {
                    a[i].describeInto(out, indent + 1);
                }
                if (i + 1 < a.size()) out += ',';
                out += '\n';
            }
            out += pad + ")";
            break;
        }
        case ValueKind::Dict: {
            const Members& m = std::get<Members>(data_);
            out += "{\n";
            for (const auto& [k, v] : m) {
                out += innerPad;
                out += needsQuotes(k) ? quoted(k) : k;
                out += " = ";
                if (v.isText() && needsQuotes(v.text())) {
                    out += quoted(v.text());
                } else {
                    v.describeInto(out, indent + 1);
                }
                out += ";\n";
            }
            out += pad + "}";
            break;
        }
    }
}

const Value& Value::operator[](std::string_view key) const {
    if (auto* m = std::get_if<Members>(&data_)) {
        auto it = m->find(key);
        if (it != m->end()) return it->second;
    }
    return missingValue();
}

Value& Value::operator[](std::string_view key) {
    if (isMissing() || isNull()) data_ = Members{};
    if (auto* m = std::get_if<Members>(&data_)) {
        auto it = m->find(key);
        if (it == m->end()) it = m->emplace(std::string(key), Value()).first;
        return it->second;
    }
    // Not a dictionary: hand out a scratch value so a stray write changes nothing.
    thread_local Value scratch;
    scratch = Value();
    return scratch;
}

bool Value::contains(std::string_view key) const {
    if (auto* m = std::get_if<Members>(&data_)) return m->find(key) != m->end();
    return false;
}

void Value::set(std::string_view key, Value v) {
    if (isMissing() || isNull()) data_ = Members{};
    if (auto* m = std::get_if<Members>(&data_)) m->insert_or_assign(std::string(key), std::move(v));
}

bool Value::erase(std::string_view key) {
    if (auto* m = std::get_if<Members>(&data_)) {
        auto it = m->find(key);
        if (it == m->end()) return false;
        m->erase(it);
        return true;
    }
    return false;
}

const Value::Members& Value::members() const {
    static const Members empty;
    if (auto* m = std::get_if<Members>(&data_)) return *m;
    return empty;
}

Value::Members* Value::mutableMembers() {
    return std::get_if<Members>(&data_);
}

const Value& Value::at(size_t index) const {
    if (auto* a = std::get_if<Array>(&data_)) {
        if (index < a->size()) return (*a)[index];
    }
    return missingValue();
}

void Value::push(Value v) {
    if (isMissing() || isNull()) data_ = Array{};
    if (auto* a = std::get_if<Array>(&data_)) a->push_back(std::move(v));
}

const Value::Array& Value::elements() const {
    static const Array empty;
    if (auto* a = std::get_if<Array>(&data_)) return *a;
    return empty;
}

Value::Array* Value::mutableElements() {
    return std::get_if<Array>(&data_);
}

size_t Value::size() const {
    if (auto* a = std::get_if<Array>(&data_)) return a->size();
    if (auto* m = std::get_if<Members>(&data_)) return m->size();
    return 0;
}

std::optional<Value> Value::fromJson(std::string_view json) {
    nlohmann::json j = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    Value out;
    if (!convertFromJson(j, out, 0)) return std::nullopt;
    return out;
}

Value Value::fromJsonObject(const nlohmann::json& j) {
    Value out;
    if (!convertFromJson(j, out, 0)) return Value();
    return out;
}

nlohmann::json Value::toJsonObject() const {
    switch (kind()) {
        case ValueKind::Missing:
        case ValueKind::Null:
            return nullptr;
        case ValueKind::Bool:
            return std::get<bool>(data_);
        case ValueKind::Int:
            return std::get<int64_t>(data_);
        case ValueKind::Double:
            return std::get<double>(data_);
        case ValueKind::Text: {
            const std::string& s = std::get<std::string>(data_);
            return isValidUtf8(s) ? s : sanitizeUtf8(s);
        }
        case ValueKind::Bytes:
            return base64Encode(std::get<Bytes>(data_));
        case ValueKind::Array: {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& e : std::get<Array>(data_)) a.push_back(e.toJsonObject());
            return a;
        }
        case ValueKind::Dict: {
            nlohmann::json o = nlohmann::json::object();
            for (const auto& [k, v] : std::get<Members>(data_)) {
                if (v.isMissing()) continue;
                o[isValidUtf8(k) ? k : sanitizeUtf8(k)] = v.toJsonObject();
            }
            return o;
        }
    }
    return nullptr;
}

std::string Value::toJson() const {
    return toJsonObject().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool operator==(const Value& a, const Value& b) {
    auto ka = a.kind(), kb = b.kind();
    if ((ka == ValueKind::Int || ka == ValueKind::Double) &&
        (kb == ValueKind::Int || kb == ValueKind::Double) && ka != kb) {
        return a.doubleValue() == b.doubleValue();
    }
    return a.data_ == b.data_;
}

// Decodes one UTF-8 sequence at s[i]; returns its length or 0 when invalid.
static size_t utf8SequenceLength(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string base64Encode(const uint8_t* data, size_t size) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += table[n & 63];
    }
    if (i < size) {
        uint32_t n = uint32_t(data[i]) << 16;
        if (i + 1 < size) n |= uint32_t(data[i + 1]) << 8;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += (i + 1 < size) ? table[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int base64DigitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    size_t end = text.size();
    size_t padding = 0;
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
    if (end % 4 == 1) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(end / 4 * 3 + 2);
    uint32_t buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < end; ++i) {
        int v = base64DigitValue(text[i]);
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero in canonical Base64.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace platform
