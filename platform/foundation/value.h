#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform {

enum class ValueKind { Missing, Null, Bool, Int, Double, Text, Bytes, Array, Dict };

// One dynamic value for server replies, stored records and notification payloads.
// A missing value (absent key) is distinct from null (an explicit JSON null).
// Reading never throws: a lookup of an absent key or a value of the wrong kind gives
// a neutral answer (missing, 0, "", empty list).
class Value {
  public:
    using Bytes = std::vector<uint8_t>;
    using Array = std::vector<Value>;
    using Members = std::map<std::string, Value, std::less<>>;  // ordered by key

    Value() = default;  // missing
    Value(std::nullptr_t) : data_(NullTag{}) {}
    Value(bool b) : data_(b) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        Value(T n)
        : data_(clampInteger(n)) {}
    Value(double d) : data_(d) {}
    Value(float f) : data_(static_cast<double>(f)) {}
    Value(const char* s);  // nullptr gives null
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(Bytes b) : data_(std::move(b)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Members m) : data_(std::move(m)) {}
    // A dictionary: Value{{"errorCode", 0}, {"errorMsg", "ok"}}
    Value(std::initializer_list<std::pair<std::string, Value>> members);

    static Value missing() { return Value(); }
    static Value null() { return Value(nullptr); }
    static Value dict() { return Value(Members{}); }
    static Value array() { return Value(Array{}); }
    static Value array(std::initializer_list<Value> elements) { return Value(Array(elements)); }
    static Value bytes(Bytes b) { return Value(std::move(b)); }

    ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
    bool isMissing() const { return kind() == ValueKind::Missing; }
    bool exists() const { return !isMissing(); }
    bool isNull() const { return kind() == ValueKind::Null; }
    bool isMissingOrNull() const { return isMissing() || isNull(); }
    bool isBool() const { return kind() == ValueKind::Bool; }
    bool isInt() const { return kind() == ValueKind::Int; }
    bool isDouble() const { return kind() == ValueKind::Double; }
    bool isNumber() const { return isInt() || isDouble() || isBool(); }
    bool isText() const { return kind() == ValueKind::Text; }
    bool isBytes() const { return kind() == ValueKind::Bytes; }
    bool isArray() const { return kind() == ValueKind::Array; }
    bool isDict() const { return kind() == ValueKind::Dict; }

    // Numbers, bools and numeric texts; junk is 0. Texts read as leading blanks, an
    // optional sign and digits up to the first non-digit (" -12x" is -12). Out-of-range
    // values saturate at the int64 limits.
    int64_t integerValue() const;
    int intValue() const;  // integerValue() clamped to int
    double doubleValue() const;
    // Numbers: non-zero; texts: "YES"/"true"/a non-zero number at the start.
    bool boolValue() const;
    // The text, or "" when this is not a text.
    const std::string& text() const;
    // The text, or `fallback` when this is not a text.
    std::string textOr(std::string_view fallback) const;
    // The bytes, or an empty list when these are not bytes.
    const Bytes& byteValue() const;
    // The "%@" form: "(null)" for missing, "<null>" for null, numbers as printed,
    // texts as themselves, bytes as <0a0b0c0d ...>, arrays and dicts in a readable form.
    std::string describe() const;

    // Dictionary access. The const lookup returns the member or a shared missing value.
    const Value& operator[](std::string_view key) const;
    // Mutable lookup: a missing or null value becomes an empty dictionary first; an absent
    // key is inserted as missing. On any other kind it returns a scratch value.
    Value& operator[](std::string_view key);
    bool contains(std::string_view key) const;
    void set(std::string_view key, Value v);
    bool erase(std::string_view key);
    const Members& members() const;  // empty unless a dictionary
    Members* mutableMembers();       // null unless a dictionary

    // Array access.
    const Value& at(size_t index) const;  // element or missing
    void push(Value v);                   // a missing or null value becomes an array first
    const Array& elements() const;        // empty unless an array
    Array* mutableElements();             // null unless an array

    // Members of a dict, elements of an array, 0 otherwise.
    size_t size() const;
    bool empty() const { return size() == 0; }

    // JSON. Parsing never throws: malformed input gives no value.
    static std::optional<Value> fromJson(std::string_view json);
    // Compact JSON. Missing members are left out, a missing top level writes null,
    // bytes are written as Base64 text, invalid UTF-8 in texts is replaced (U+FFFD).
    std::string toJson() const;
    nlohmann::json toJsonObject() const;
    static Value fromJsonObject(const nlohmann::json& j);

    // Same kind and content; ints and doubles compare by value.
    friend bool operator==(const Value& a, const Value& b);

  private:
    struct MissingTag {
        bool operator==(const MissingTag&) const = default;
    };
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    template <typename T>
    static int64_t clampInteger(T n) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            return n > static_cast<T>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
        } else {
            return static_cast<int64_t>(n);
        }
    }
    void describeInto(std::string& out, int indent) const;

    std::variant<MissingTag, NullTag, bool, int64_t, double, std::string, Bytes, Array, Members>
        data_;
};

// A reply dictionary.
using Dict = Value;

// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);

std::string base64Encode(const uint8_t* data, size_t size);
inline std::string base64Encode(const std::vector<uint8_t>& data) {
    return base64Encode(data.data(), data.size());
}
// The value (0-63) of one digit of the standard Base64 alphabet; -1 for any other character.
int base64DigitValue(char c);
// Strict RFC 4648 decoding (padding optional); bad input gives no value.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace platform
