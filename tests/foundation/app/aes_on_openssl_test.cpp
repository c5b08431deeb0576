#include "app/store/aes_on_openssl.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "platform/foundation/log.h"

namespace {

// Keeps the cipher's log lines out of the test output and lets tests read them.
class AESonOpenSSLTest : public ::testing::Test {
  protected:
    platform::ConsoleCapture log;
};

struct KnownAnswer {
    std::string plain;
    std::string cipher;
};

// Made with: printf '%s' TEXT | openssl enc -aes-128-cbc -K <hex key> -iv <hex key> | base64 | tr
// '+/' '-_'
const KnownAnswer kKnown[] = {
    {"abc", "oD2jvhd_nt84NRz-uA0-rA=="},
    {"", "XDTW2dBWtAgots-WxZRrvw=="},
    {"0123456789abcdef", "JccfiAJeCZBTlrExNj4cP9kwbt05DrjJCoR9gnjKL4U="},
};

TEST_F(AESonOpenSSLTest, MatchesOpensslCommandLine) {
    for (const auto& k : kKnown) {
        SCOPED_TRACE(k.plain);
        EXPECT_EQ(AESonOpenSSL::aesEncrypt(k.plain), k.cipher);
        EXPECT_EQ(AESonOpenSSL::aesDecrypt(k.cipher), k.plain);
    }
}

TEST_F(AESonOpenSSLTest, OutputLengthFollowsBlocksAndAlphabetIsWebSafe) {
    struct Case {
        size_t plainBytes;
        size_t cipherChars;
    };
    for (Case c : {Case{0, 24}, Case{15, 24}, Case{16, 44}, Case{31, 44}, Case{32, 64}}) {
        const std::string plain(c.plainBytes, 'x');
        auto sealed = AESonOpenSSL::aesEncrypt(plain);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->size(), c.cipherChars) << c.plainBytes;
        EXPECT_EQ(sealed->find_first_of("+/"), std::string::npos);
        EXPECT_EQ(AESonOpenSSL::aesDecrypt(*sealed), plain);
    }
    // Enough varied texts that both 62 and 63 turn up in the output.
    std::string all;
    for (int i = 0; i < 200; ++i) all += *AESonOpenSSL::aesEncrypt("t" + std::to_string(i));
    EXPECT_NE(all.find('-'), std::string::npos);
    EXPECT_NE(all.find('_'), std::string::npos);
}

TEST_F(AESonOpenSSLTest, DeterministicAndReencryptionDiffers) {
    auto once = AESonOpenSSL::aesEncrypt("13800138000");
    EXPECT_EQ(once, AESonOpenSSL::aesEncrypt("13800138000"));
    auto twice = AESonOpenSSL::aesEncrypt(*once);
    ASSERT_TRUE(twice);
    EXPECT_NE(*twice, *once);
    EXPECT_GT(twice->size(), once->size());
    EXPECT_EQ(AESonOpenSSL::aesDecrypt(*twice), once);
}

TEST_F(AESonOpenSSLTest, ChineseTextRoundTrips) {
    const std::string text = "我的智能摄像机 客厅 WIFI:S:家里;P:密码123;;";
    EXPECT_EQ(AESonOpenSSL::aesDecrypt(*AESonOpenSSL::aesEncrypt(text)), text);
}

TEST_F(AESonOpenSSLTest, InputStopsAtFirstNul) {
    const std::string withNul("abc\0def", 7);
    EXPECT_EQ(AESonOpenSSL::aesEncrypt(withNul), "oD2jvhd_nt84NRz-uA0-rA==");
    EXPECT_EQ(AESonOpenSSL::aesEncrypt(std::string(1, '\0')), "XDTW2dBWtAgots-WxZRrvw==");
}

TEST_F(AESonOpenSSLTest, NoValueInNoValueOut) {
    EXPECT_EQ(AESonOpenSSL::aesEncrypt(std::nullopt), std::nullopt);
    EXPECT_EQ(AESonOpenSSL::aesDecrypt(std::nullopt), std::nullopt);
    // Callers holding an optional text pass it as it is.
    const std::optional<std::string> none;
    const std::optional<std::string> some = "abc";
    EXPECT_EQ(AESonOpenSSL::aesEncrypt(none), std::nullopt);
    EXPECT_EQ(AESonOpenSSL::aesEncrypt(some), "oD2jvhd_nt84NRz-uA0-rA==");
}

// Builds a ciphertext over raw blocks with no padding applied, so the test
// controls exactly what the last decrypted byte is.
std::string sealRaw(const std::vector<unsigned char>& blocks) {
    const unsigned char key[] = "pq81m_zx&rtv4hna";
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, key);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<unsigned char> out(blocks.size() + 16);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, blocks.data(), static_cast<int>(blocks.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s;
    size_t i = 0;
    for (; i + 3 <= out.size(); i += 3) {
        unsigned v = (out[i] << 16) | (out[i + 1] << 8) | out[i + 2];
        s += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    if (out.size() - i == 1) {
        unsigned v = out[i] << 16;
        s += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (out.size() - i == 2) {
        unsigned v = (out[i] << 16) | (out[i + 1] << 8);
        s += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return s;
}

std::vector<unsigned char> blockEndingWith(std::vector<unsigned char> tail) {
    std::vector<unsigned char> b(16 - tail.size(), 'a');
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Under ASan these also prove nothing outside the buffer is read.
TEST_F(AESonOpenSSLTest, BadInputGivesNoValue) {
    std::vector<unsigned char> seventeen(17, 'a');
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"standard alphabet", "oD2jvhd/nt84NRz+uA0+rA=="},
        {"junk character", "oD2jvhd_nt84NRz-uA0-rA*="},
        {"padding in the middle", "oD2j=hd_nt84NRz-uA0-rA=="},
        {"dangling character", "oD2jvhd_nt84NRz-uA0-rA==x"},
        {"bits past the last byte", "oD2jvhd_nt84NRz-uA0-rB=="},
        {"whitespace", "oD2jvhd_nt84 NRz-uA0-rA=="},
        {"one byte", "YQ=="},
        {"17 bytes", "YWFhYWFhYWFhYWFhYWFhYWE="},
        {"15 bytes", "YWFhYWFhYWFhYWFhYWFh"},
        {"pad 0", sealRaw(blockEndingWith({0}))},
        {"pad 17", sealRaw(blockEndingWith({17}))},
        {"pad 200", sealRaw(blockEndingWith({200}))},
        {"pad 255 over two blocks", sealRaw([] {
             auto b = std::vector<unsigned char>(16, 'a');
             auto t = blockEndingWith({255});
             b.insert(b.end(), t.begin(), t.end());
             return b;
         }())},
        {"pad bytes disagree", sealRaw(blockEndingWith({1, 3, 3}))},
        {"not UTF-8", sealRaw(blockEndingWith({0xFF, 0xFE, 2, 2}))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AESonOpenSSL::aesDecrypt(c.text), std::nullopt) << c.name;
    }
}

TEST_F(AESonOpenSSLTest, ValidPadOnRawBlocksDecodes) {
    // The same helper with a good pad decodes, so the cases above fail for the
    // reason they name.
    EXPECT_EQ(AESonOpenSSL::aesDecrypt(sealRaw(blockEndingWith({3, 3, 3}))), std::string(13, 'a'));
    EXPECT_EQ(AESonOpenSSL::aesDecrypt(sealRaw(std::vector<unsigned char>(16, 16))), "");
    // Padding left off is accepted: "=" is optional on input.
    EXPECT_EQ(AESonOpenSSL::aesDecrypt("oD2jvhd_nt84NRz-uA0-rA"), "abc");
}

TEST_F(AESonOpenSSLTest, DecryptedTextEndsAtFirstNul) {
    EXPECT_EQ(AESonOpenSSL::aesDecrypt(sealRaw(blockEndingWith({'b', 0, 'c', 2, 2}))),
              std::string(11, 'a') + "b");
}

TEST_F(AESonOpenSSLTest, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                const std::string text = "thread" + std::to_string(t) + "-" + std::to_string(i);
                if (AESonOpenSSL::aesDecrypt(AESonOpenSSL::aesEncrypt(text)) != text) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

TEST_F(AESonOpenSSLTest, LogLineNeverCarriesTheText) {
    const std::string secret = "WIFI:S:home;P:hunter2-secret;TS:1;Q:42;;";
    ASSERT_TRUE(AESonOpenSSL::aesEncrypt(secret));
    AESonOpenSSL::aesEncrypt(std::nullopt);
    ASSERT_EQ(log.count("badResult == "), 2u);
    EXPECT_TRUE(
        log.contains("badResult == <redacted> (" + std::to_string(secret.size()) + " bytes)"));
    EXPECT_TRUE(log.contains("badResult == (null)"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }
}

}  // namespace
