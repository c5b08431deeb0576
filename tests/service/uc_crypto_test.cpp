/*
 * Checks the MD5, DES and Base64 functions against published vectors, against the openssl command
 * line tool and against their own inverses. Binary values are written as hex text and pass through
 * the two helpers below. The DES functions and the Base64 decoders report refused input as an
 * empty optional, so the tests assert that a result exists before they look into it.
 */
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/service/uc_crypto.h"
#include "app/service/uc_protocol.h"

namespace {

using uc::Bytes;

// Takes two digits per byte, so "01AF" gives 1 and 175. An odd last digit is dropped, and a pair
// with no leading hex digit makes std::stoi throw.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The digits are upper case to match both the expected literals and the upper-cased output of the
// openssl tool.
std::string toHex(const Bytes& b) {
    std::string s;
    char buf[3];
    for (uint8_t c : b) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        s += buf;
    }
    return s;
}

// The lengths matter as well as the values: 62 bytes leave no room for the padding in the first
// 64-byte block, and 80 bytes fill more than one block with text.
TEST(UCCryptoTest, Md5MatchesRfc1321Suite) {
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uc::TLMD5String(c.input), c.digest) << c.input;
        EXPECT_EQ(uc::TLMD5(uc::toBytes(c.input)), c.digest) << c.input;
    }
}

TEST(UCCryptoTest, FileMd5ReadsInPiecesAndReportsMissingFiles) {
    std::string path = ::testing::TempDir() + "uc_md5_file.bin";
    std::string content(10000, 'x');  // more than two 4096-byte pieces
    // The pattern repeats every 26 bytes, which does not divide 4096, so the pieces differ and one
    // read twice or out of order would change the hash.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 26);
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(uc::TLFileMD5Hash(path), uc::TLMD5String(content));
    std::remove(path.c_str());
    // Failure comes back as this text in place of a digest, so a caller has to compare against it.
    EXPECT_EQ(uc::TLFileMD5Hash(path), "ERROR GETTING FILE MD5");
}

TEST(UCCryptoTest, DesKnownAnswers) {
    // The classic single-block example and FIPS 81's ECB and CBC samples.
    auto block = uc::desEcbEncryptNoPadding(fromHex("0123456789ABCDEF"),
                                            uc::toText(fromHex("133457799BBCDFF1")));
    ASSERT_TRUE(block);
    EXPECT_EQ(toHex(*block), "85E813540F0AB405");

    const std::string key = uc::toText(fromHex("0123456789ABCDEF"));
    const Bytes text = uc::toBytes("Now is the time for all ");
    auto ecb = uc::desEcbEncryptNoPadding(text, key);
    ASSERT_TRUE(ecb);
    EXPECT_EQ(toHex(*ecb), "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53");
    auto cbc = uc::desCbcEncryptNoPadding(text, key, uc::toText(fromHex("1234567890ABCDEF")));
    ASSERT_TRUE(cbc);
    EXPECT_EQ(toHex(*cbc), "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
}

TEST(UCCryptoTest, DesCbcMatchesTheOpensslTool) {
    const std::string key = "okUc7Rq2";
    const std::string plain = "format=json&method=UserIntf.login&sig=0123";
    std::string inPath = ::testing::TempDir() + "uc_des_plain.txt";
    std::ofstream(inPath, std::ios::binary) << plain;
    // Single DES sits in the legacy provider of OpenSSL 3, hence the provider options. The -v
    // keeps od from folding repeated lines into "*", which would lose cipher text.
    std::string cmd = "openssl enc -des-cbc -provider legacy -provider default -K " +
                      toHex(uc::toBytes(key)) + " -iv " + toHex(uc::toBytes(key)) + " -in " +
                      inPath + " 2>/dev/null | od -An -v -tx1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string hex;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe)) {
        for (char* p = buf; *p; ++p) {
            if (std::isxdigit(static_cast<unsigned char>(*p)))
                hex.push_back(char(std::toupper(*p)));
        }
    }
    // The status is that of od, the last command of the pipe. A missing openssl therefore shows up
    // as empty output, which is why both are tested.
    int status = pclose(pipe);
    std::remove(inPath.c_str());
    if (status != 0 || hex.empty()) GTEST_SKIP() << "the openssl tool is not available";

    auto ours = uc::desCbcEncrypt(uc::toBytes(plain), key, key);
    ASSERT_TRUE(ours);
    EXPECT_EQ(toHex(*ours), hex);
    auto back = uc::desCbcDecrypt(fromHex(hex), key, key);
    ASSERT_TRUE(back);
    EXPECT_EQ(uc::toText(*back), plain);
}

TEST(UCCryptoTest, DecryptionRejectsBadPaddingAndLengths) {
    const std::string key = "okUc7Rq2";
    auto good = uc::desCbcEncrypt(uc::toBytes("hello"), key, key);
    ASSERT_TRUE(good);
    ASSERT_EQ(good->size(), 8u);

    // A block whose plain text ends in a byte no pad can be, and one whose pad bytes
    // disagree ("...\x02\x03").
    auto badPad = uc::desCbcEncryptNoPadding(uc::toBytes("abcdefg\x09"), key, key);
    auto mixedPad = uc::desCbcEncryptNoPadding(uc::toBytes("abcdef\x02\x03"), key, key);
    // The explicit length 8 keeps the trailing NUL, which a plain C string would lose. A pad byte
    // must be 1 to 8, so 0 is refused just like the 9 above.
    auto zeroPad = uc::desEcbEncryptNoPadding(uc::toBytes(std::string_view("abcdefg\x00", 8)), key);
    ASSERT_TRUE(badPad && mixedPad && zeroPad);
    EXPECT_FALSE(uc::desCbcDecrypt(*badPad, key, key));
    EXPECT_FALSE(uc::desCbcDecrypt(*mixedPad, key, key));
    EXPECT_FALSE(uc::desEcbDecrypt(*zeroPad, key));

    Bytes truncated(good->begin(), good->begin() + 5);
    EXPECT_FALSE(uc::desCbcDecrypt(truncated, key, key));
    EXPECT_FALSE(uc::desCbcDecrypt({}, key, key));
    EXPECT_FALSE(uc::desCbcDecrypt(*good, "short", key));
    // The untouched cipher text still decrypts, so the refusals above are due to the cut, the
    // empty input and the five-byte key.
    EXPECT_TRUE(uc::desCbcDecrypt(*good, key, key));
}

TEST(UCCryptoTest, Base64RoundTripsAndRejectsMalformedText) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(uc::TLEncodeBase64ForData(uc::toBytes(c.plain)), c.encoded);
        auto back = uc::TLDecodeBase64ForString(c.encoded);
        ASSERT_TRUE(back) << c.encoded;
        EXPECT_EQ(uc::toText(*back), c.plain);
    }
    // Non-canonical last digits ("QR==" and "Zm9=" carry bits past the last byte) too.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9v", "Zm9-", "=Zm9",
                            "QR==", "Zm9=", "Zh=="}) {
        // In "QR==" the R is digit 17, binary 010001, and its low four bits have no byte to go to.
        // A strict decoder wants them zero, as in "QQ==".
        EXPECT_FALSE(uc::TLDecodeBase64ForString(bad)) << bad;
    }
    // The first three bytes split into the digits 62, 63, 63 and 62, the two values on which the
    // standard and web-safe alphabets differ.
    Bytes bin = {0xfb, 0xff, 0xfe, 0x3e, 0x3f};
    EXPECT_EQ(uc::TLEncodeBase64ForData(bin), "+//+Pj8=");
    EXPECT_EQ(uc::TLEncodeWebSafeBase64ForData(bin), "-__-Pj8=");
    EXPECT_EQ(uc::TLDecodeWebSafeBase64ForString("-__-Pj8="), bin);
    EXPECT_FALSE(uc::TLDecodeWebSafeBase64ForString("+//+Pj8="));

    std::string wrapped = uc::TLEncodeWrappedBase64ForData(Bytes(120, 0x41));
    EXPECT_EQ(wrapped.find("\r\n"), 72u);
    EXPECT_EQ(wrapped.size(), 160u + 2 * 2u);  // lines of 72, 72 and 16
}

TEST(UCCryptoTest, LocalCipherIsEcbUnderTheLocalKeyAndRefusesNothing) {
    auto sealed = uc::uc_local_encrypt(uc::toBytes("13800138000"));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 16u);
    EXPECT_EQ(*sealed, *uc::desEcbEncrypt(uc::toBytes("13800138000"), uc::localKey()));
    EXPECT_EQ(uc::toText(*uc::uc_local_decrypt(*sealed)), "13800138000");
    // Empty input is refused, although padding alone could have made a block of it.
    EXPECT_FALSE(uc::uc_local_encrypt({}));
    EXPECT_FALSE(uc::uc_local_decrypt({}));
    EXPECT_FALSE(uc::uc_local_decrypt(Bytes(15, 1)));
}

TEST(UCCryptoTest, SecretsHaveTheirFixedLengths) {
    // Eight bytes is the DES key size, and a shorter key is refused, as tested above.
    EXPECT_EQ(uc::getUserCenterId().size(), 8u);
    EXPECT_EQ(uc::userCenterSalt().size(), 9u);
    EXPECT_EQ(uc::localKey().size(), 8u);
}

}  // namespace
