#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// Checks a decrypted payload field by field against what went in.
inline void expectPayloadFields(const std::string& plain, std::string_view ssid,
                                std::string_view password, int64_t timestamp,
                                std::string_view qid) {
    size_t at = 0;
    auto take = [&](std::string_view expected, const char* field) {
        EXPECT_EQ(plain.substr(at, expected.size()), expected) << "field " << field;
        at += expected.size();
    };
    take("WIFI:S:", "tag S");
    take(ssid, "S");
    take(";P:", "tag P");
    take(password, "P");
    take(";TS:", "tag TS");
    take(std::to_string(timestamp), "TS");
    take(";Q:", "tag Q");
    take(qid, "Q");
    take(";;", "end");
    EXPECT_EQ(at, plain.size());
}
