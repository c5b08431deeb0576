#include "platform/foundation/value.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace platform {
namespace {

TEST(ValueTest, IntegerValueOfEachKind) {
    struct Case {
        const char* label;
        Value value;
        int64_t expected;
    };
    const Case cases[] = {
        {"int", Value(441), 441},
        {"numeric text", Value("441"), 441},
        {"blanks, sign, digits, junk", Value(" -12x"), -12},
        {"plus sign", Value("+7"), 7},
        {"junk text", Value("abc"), 0},
        {"empty text", Value(""), 0},
        {"true", Value(true), 1},
        {"false", Value(false), 0},
        {"null", Value::null(), 0},
        {"missing", Value::missing(), 0},
        {"double truncates", Value(3.9), 3},
        {"negative double truncates", Value(-3.9), -3},
        {"1e20 saturates", Value(1e20), INT64_MAX},
        {"-1e20 saturates", Value(-1e20), INT64_MIN},
        {"NaN", Value(std::nan("")), 0},
        {"huge text saturates", Value("99999999999999999999"), INT64_MAX},
        {"huge negative text saturates", Value("-99999999999999999999"), INT64_MIN},
        {"exponent text stops at e", Value("1e20"), 1},
        {"dict", Value::dict(), 0},
        {"array", Value::array({1, 2}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.integerValue(), c.expected) << c.label;
    }
}

TEST(ValueTest, DoubleAndBoolValues) {
    EXPECT_DOUBLE_EQ(Value(" 2.5kg").doubleValue(), 2.5);
    EXPECT_DOUBLE_EQ(Value("x").doubleValue(), 0);
    EXPECT_DOUBLE_EQ(Value(7).doubleValue(), 7);
    struct Case {
        Value value;
        bool expected;
    };
    const Case cases[] = {
        {Value("YES"), true}, {Value("true"), true}, {Value(" 1"), true},    {Value("007"), true},
        {Value("0"), false},  {Value("no"), false},  {Value(""), false},     {Value(2), true},
        {Value(0), false},    {Value(0.5), true},    {Value::null(), false}, {Value(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.boolValue(), c.expected) << c.value.describe();
}

TEST(ValueTest, DescribeOfEachKind) {
    struct Case {
        Value value;
        const char* expected;
    };
    const Case cases[] = {
        {Value(), "(null)"},
        {Value::null(), "<null>"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(-42), "-42"},
        {Value(2.5), "2.5"},
        {Value(3.0), "3"},
        {Value("plain text"), "plain text"},
        {Value(Value::Bytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e}), "<0a1b2c3d 4e>"},
        {Value::array({1, "a b"}), "(\n    1,\n    \"a b\"\n)"},
        {Value{{"b", 2}, {"a", "x"}}, "{\n    a = x;\n    b = 2;\n}"},
        {Value{{"list", Value::array({1})}}, "{\n    list = (\n        1\n    );\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.describe(), c.expected);
}

TEST(ValueTest, MissingIsNotNullAndConstLookupNeverInserts) {
    const Value reply = *Value::fromJson(R"({"errorCode":0,"data":null})");
    EXPECT_TRUE(reply["data"].isNull());
    EXPECT_FALSE(reply["data"].isMissing());
    EXPECT_TRUE(reply["nothing"].isMissing());
    EXPECT_TRUE(reply["nothing"]["deeper"]["still"].isMissing());
    EXPECT_TRUE(reply["errorCode"]["x"].isMissing());  // lookup into a non-dict
    EXPECT_TRUE(reply.at(3).isMissing());
    EXPECT_EQ(reply.size(), 2u);
    EXPECT_FALSE(reply.contains("nothing"));
}

TEST(ValueTest, MutationBuildsDictsAndArrays) {
    Value v;
    v["a"]["b"] = 1;
    v.set("c", "x");
    v["list"].push(1);
    v["list"].push("two");
    EXPECT_EQ(v.toJson(), R"({"a":{"b":1},"c":"x","list":[1,"two"]})");
    EXPECT_TRUE(v.erase("c"));
    EXPECT_FALSE(v.erase("c"));
    // Writing through a non-dict changes nothing.
    v["a"]["b"]["c"] = 5;
    EXPECT_EQ(v["a"]["b"], Value(1));
}

TEST(ValueTest, MalformedJsonGivesNoValue) {
    const char* bad[] = {
        "",         "{",       "{\"a\":}", "[1,2", "nul",       "{\"a\":1}}",
        "\"\xff\"", "{'a':1}", "[1,]",     "01",   "{\"a\" 1}",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(Value::fromJson(text).has_value()) << text;
    }
    std::string deep(100000, '[');
    EXPECT_FALSE(Value::fromJson(deep).has_value());
    std::string deepValid = std::string(2000, '[') + std::string(2000, ']');
    EXPECT_FALSE(Value::fromJson(deepValid).has_value());
}

TEST(ValueTest, JsonRoundTripKeepsKinds) {
    auto v = Value::fromJson(
        R"({"i":9007199254740993,"d":1.5,"t":"雪","b":false,"n":null,"a":[1,{"x":"y"}],"big":18446744073709551615})");
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE((*v)["i"].isInt());
    EXPECT_EQ((*v)["i"].integerValue(), 9007199254740993LL);
    EXPECT_TRUE((*v)["d"].isDouble());
    EXPECT_EQ((*v)["t"].text(), "雪");
    EXPECT_TRUE((*v)["b"].isBool());
    EXPECT_TRUE((*v)["big"].isDouble());
    auto again = Value::fromJson(v->toJson());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *v);
}

TEST(ValueTest, InvalidUtf8NeverReachesTheJsonWriter) {
    Value v{{"name", std::string("cam\xff\xfe", 5)}, {std::string("k\xc3", 2), "x"}};
    std::string json = v.toJson();
    EXPECT_TRUE(isValidUtf8(json));
    auto back = Value::fromJson(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)["name"].text(), "cam\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ((*back)["k\xEF\xBF\xBD"].text(), "x");
}

TEST(ValueTest, MissingMembersAreLeftOutOfJson) {
    Value v{{"a", Value()}, {"b", Value::null()}};
    EXPECT_EQ(v.toJson(), R"({"b":null})");
    EXPECT_EQ(Value().toJson(), "null");
    EXPECT_EQ(Value(Value::Bytes{1, 2, 3}).toJson(), "\"AQID\"");
}

TEST(ValueTest, NlohmannConversion) {
    nlohmann::json j = {{"a", 1}, {"b", {1, 2}}};
    Value v = Value::fromJsonObject(j);
    EXPECT_EQ(v["b"].at(1).integerValue(), 2);
    EXPECT_EQ(v.toJsonObject(), j);
}

TEST(ValueTest, EqualityComparesNumbersByValue) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_NE(Value(), Value::null());
    EXPECT_NE(Value(true), Value(1));
}

TEST(ValueTest, Base64) {
    struct Case {
        std::string plain, encoded;
    };
    const Case cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.plain.begin(), c.plain.end());
        EXPECT_EQ(base64Encode(bytes), c.encoded);
        auto decoded = base64Decode(c.encoded);
        ASSERT_TRUE(decoded.has_value()) << c.encoded;
        EXPECT_EQ(*decoded, bytes);
    }
    for (const char* bad : {"Z", "Zg=", "Z===", "Zm9v!", "Zh=="}) {
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace platform
