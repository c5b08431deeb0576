/*
 * Follows a user centre request from its parameters to the finished URL, and a reply back to plain
 * text. Builder functions fill a parameter map, a salted MD5 over the sorted pairs signs it, and
 * the signed query is encrypted into the single "parad" value of the URL. The simulated server's
 * own codec checks the result from the other side. Other tests cover the device identifier sent as
 * "mid", with its stored fallback, and the reading of cookies. The version and the hardware
 * address come from replaceable global sources, which the fixture sets before a test builds
 * parameters.
 */
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/foundation/app_info_utility.h"
#include "app/service/app_configuration.h"
#include "app/service/uc_cookies.h"
#include "app/service/uc_protocol.h"
#include "platform/foundation/user_defaults.h"
#include "sim/usercentre/uc_wire.h"
#include "tests/support/app_test.h"

namespace {

using uc::UCParams;

const std::array<uint8_t, 6> kMac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

class UCProtocolTest : public platform::testsupport::AppTest {
  protected:
    void SetUp() override {
        // This override hides the base's set-up, which therefore has to be called by hand.
        AppTest::SetUp();
        AppInfoUtility::setInfoDictionary(platform::Value{{"CFBundleShortVersionString", "2.3.1"}});
        // A fixed address makes "mid" the same on whatever machine the tests run.
        uc::setMacAddressSource([] { return std::optional(kMac); });
    }
};

// Collects the names alone, which tells a parameter that is absent from one that is sent with an
// empty value.
std::set<std::string> keysOf(const UCParams& p) {
    std::set<std::string> keys;
    for (const auto& [k, v] : p) keys.insert(k);
    return keys;
}

// Passwords leave as their MD5, as h and h2 show. What happens to an argument that is not given
// depends on the method: registering sends "username" and "smscode" empty, while login leaves "sc"
// and "uc" out altogether. A type of 0 for changing the password is sent as empty text.
TEST_F(UCProtocolTest, EachMethodSendsItsParameterSet) {
    const std::string mid = uc::TLMD5String("00:1A:2B:3C:4D:5E");
    const std::string h = uc::TLMD5String("secret1");
    const std::string h2 = uc::TLMD5String("secret2");
    struct Case {
        const char* method;
        // Built while the table is being filled, so the version and address from SetUp are already
        // part of it.
        UCParams params;
        UCParams expected;  // besides format, method, res_mode, v, from and mid
    } cases[] = {
        {"UserIntf.login",
         uc::uc_login_params("u1", "secret1", std::nullopt, std::nullopt),
         {{"username", "u1"}, {"password", h}, {"is_keep_alive", "1"}, {"head_type", "q"}}},
        {"CommonAccount.register",
         uc::uc_register_params("138", "secret1", std::nullopt),
         {{"account", "138"},
          {"password", h},
          {"username", ""},
          {"type", "2"},
          {"is_keep_alive", "1"},
          {"smscode", ""}}},
        {"CommonAccount.mobileActiveAndReg",
         uc::uc_activate_register_params("138", "secret1", std::nullopt, "5678"),
         {{"account", "138"},
          {"password", h},
          {"username", ""},
          {"newaccount", ""},
          {"field", ""},
          {"smscode", "5678"}}},
        {"CommonAccount.mobileActiveAndBind",
         uc::uc_activate_bind_params("old", "secret1", "tl", "secret2", "new", "secret1", "1"),
         {{"oldaccount", "old"},
          {"oldpwd", h},
          {"tlucaccount", "tl"},
          {"tlucpwd", h2},
          {"newaccount", "new"},
          {"newpwd", h},
          {"field", ""},
          {"smscode", "1"}}},
        {"CommonAccount.findAccountPwd",
         uc::uc_find_password_params("138", "secret1", true, "99"),
         {{"account", "138"}, {"newpwd", h}, {"autoLogin", "1"}, {"smscode", "99"}}},
        {"CommonAccount.modifyAccountPwd",
         uc::uc_modify_password_params("138", 0, "secret1", "secret2"),
         {{"account", "138"}, {"oldpwd", h}, {"newpwd", h2}, {"type", ""}}},
        {"CommonAccount.sendSmsCode",
         uc::uc_send_sms_params("138", 2),
         {{"account", "138"}, {"condition", "2"}}},
        {"UserIntf.getCaptcha", uc::uc_captcha_params(), {}},
        {"UserIntf.modifyUserName", uc::uc_modify_username_params("neo"), {{"username", "neo"}}},
        {"CommonAccount.getAccountStatus",
         uc::uc_account_status_params("138"),
         {{"account", "138"}}},
        {"CommonAccount.checkAccountExist",
         uc::uc_check_account_params("138", 2),
         {{"account", "138"}, {"type", "2"}}},
        {"UserIntf.modifyNickName", uc::uc_modify_nickname_params("小明"), {{"nickname", "小明"}}},
        {"CommonAccount.getUserInfo",
         uc::uc_user_info_params("q"),
         {{"fields", "qid,username,nickname,loginemail,head_pic"},
          {"qt_errdesc", "1"},
          {"head_type", "q"}}},
        {"CommonAccount.checkAccountPwd",
         uc::uc_check_password_params("secret1"),
         {{"password", h}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        UCParams expected = c.expected;
        expected["format"] = "json";
        expected["method"] = c.method;
        expected["res_mode"] = "1";
        expected["v"] = "iOS_2.3.1";
        expected["from"] = "rud_udira_zez";
        // Login is the one method in this table that goes out without "mid".
        if (std::string(c.method) != "UserIntf.login") expected["mid"] = mid;
        // Comparing whole maps catches a surplus parameter as well as a missing or wrong one.
        EXPECT_EQ(c.params, expected);
    }
}

TEST_F(UCProtocolTest, OptionalArgumentsAndTheirEdges) {
    // sc and uc travel only together.
    EXPECT_EQ(keysOf(uc::uc_login_params("u", "p", "sc1", "abcd")).count("sc"), 1u);
    EXPECT_EQ(uc::uc_login_params("u", "p", "sc1", "abcd")["uc"], "abcd");
    // Each pair lacks one half, by being absent or empty, and then neither of the two may be sent.
    for (const auto& [sc, ucText] : {std::pair<uc::OptText, uc::OptText>{"sc1", std::nullopt},
                                     {std::nullopt, "abcd"},
                                     {"sc1", ""}}) {
        auto keys = keysOf(uc::uc_login_params("u", "p", sc, ucText));
        EXPECT_EQ(keys.count("sc") + keys.count("uc"), 0u);
    }
    EXPECT_EQ(uc::uc_modify_password_params("a", 3, "x", "y")["type"], "3");
    EXPECT_EQ(uc::uc_find_password_params("a", "x", false, std::nullopt)["autoLogin"], "0");
    EXPECT_EQ(keysOf(uc::uc_user_info_params(std::nullopt)).count("head_type"), 0u);
    // An empty head type counts as not given and is left out, unlike the arguments above that are
    // sent empty.
    EXPECT_EQ(keysOf(uc::uc_user_info_params("")).count("head_type"), 0u);
    EXPECT_EQ(keysOf(uc::uc_check_password_params(std::nullopt)).count("password"), 0u);
    EXPECT_EQ(uc::uc_base_params(5).at("v"), "iOS_2.3.1");
    // A bundle without a short version sends the prefix alone.
    AppInfoUtility::setInfoDictionary(platform::Value{{"CFBundleVersion", "7"}});
    // The build number in "CFBundleVersion" is not used in place of the short version.
    EXPECT_EQ(uc::uc_base_params(5).at("v"), "iOS_");
}

TEST_F(UCProtocolTest, SignatureAndQueryFollowTheSortedKeys) {
    const std::string salt = uc::userCenterSalt();
    // An "&" inside a value is encoded in the query and missing from the signature base;
    // an empty value is the key and "=" alone.
    UCParams p{{"b", "2"}, {"a", "x y&z"}, {"empty", ""}};
    // The pairs are joined in key order with nothing between them and without encoding, so the
    // space stays a space here but becomes %20 in the query. The salt follows the last pair
    // directly.
    EXPECT_EQ(uc::userCenterSigWithPara(p), uc::TLMD5String("a=x yzb=2empty=" + salt));
    EXPECT_EQ(uc::urlParameterTesselUserCenterWithPara(p),
              "a=x%20y%26z&b=2&empty=&sig=" + uc::userCenterSigWithPara(p));

    // Upper case and "_" sort before lower case, by character code.
    UCParams order{
        {"res_mode", "1"}, {"autoLogin", "1"}, {"Zeta", "z"}, {"_u", "u"}, {"account", "a"}};
    // The codes are 0x5A for "Z", 0x5F for "_" and 0x61 for "a". A sort that ignores case would
    // move "Zeta" to the end and change the signature along with the query.
    std::string query = uc::urlParameterTesselUserCenterWithPara(order);
    EXPECT_EQ(query.substr(0, query.find("&sig=")), "Zeta=z&_u=u&account=a&autoLogin=1&res_mode=1");

    // The trailing signature is 32 lowercase hexadecimal digits.
    std::string full = uc::urlParameterTesselUserCenterWithPara(
        uc::uc_find_password_params("138", "pw", true, "1"));
    EXPECT_TRUE(std::regex_search(full, std::regex("&sig=[0-9a-f]{32}$"))) << full;
    EXPECT_EQ(full.substr(0, full.find("&sig=")),
              "account=138&autoLogin=1&format=json&from=rud_udira_zez&method=CommonAccount."
              "findAccountPwd&mid=" +
                  uc::TLMD5String("00:1A:2B:3C:4D:5E") + "&newpwd=" + uc::TLMD5String("pw") +
                  "&res_mode=1&smscode=1&v=iOS_2.3.1");
}

TEST_F(UCProtocolTest, SignatureAgreesWithTheServersOwnCheck) {
    // The simulated user centre computes signatures with code of its own.
    const UCParams sets[] = {
        uc::uc_login_params("13800138000", "p@ss&word=1", "s c", "u+c"),
        uc::uc_modify_nickname_params("昵称 & more=yes"),
        {{"k", "v%20"}, {"a&b", "c=d"}},
    };
    // The sets hold what is easily treated differently on the two sides: "&", "=", "+", spaces and
    // Chinese in values, "&" inside a key, and a "%20" that must count as three plain characters
    // and not as a space.
    for (const auto& p : sets) {
        std::map<std::string, std::string> m(p.begin(), p.end());
        EXPECT_EQ(uc::userCenterSigWithPara(p), sim::ucwire::signature(m, uc::userCenterSalt()));
    }
}

TEST_F(UCProtocolTest, UrlEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(uc::urlEncoded(""), "");
    EXPECT_EQ(uc::urlEncoded("AZaz09-._~"), "AZaz09-._~");
    // A space becomes %20 and not "+", and a literal "+" is encoded, so the two cannot be confused
    // on decoding.
    EXPECT_EQ(uc::urlEncoded("a+b/c=d e&f"), "a%2Bb%2Fc%3Dd%20e%26f");
    EXPECT_EQ(uc::urlEncoded("中"), "%E4%B8%AD");
}

TEST_F(UCProtocolTest, RequestUrlIsHttpsWithAnEncodedParad) {
    auto config = AppConfiguration::current();
    config.userCentreURL = "http://uc.test.example/api.php?";
    AppConfiguration::set(config);
    for (int method = 1; method <= 14; ++method) {
        // Long enough values that the cipher text surely holds "+" and "/".
        UCParams p = uc::uc_base_params(method);
        // Each method gets another letter, from "b" for 1 to "o" for 14, so the cipher text varies
        // from round to round.
        p["filler"] = std::string(200, char('a' + method));
        auto url = uc::uc_build_url(p);
        ASSERT_TRUE(url);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            *url, m,
            std::regex(R"(https://uc\.test\.example/api\.php\?parad=([^&]+)&from=rud_udira_zez)")))
            << *url;
        std::string parad = m[1];
        // These three belong to Base64 but have a meaning of their own in a URL: a bare "+" is
        // often read as a space. They must arrive percent-encoded.
        EXPECT_EQ(parad.find_first_of("+/="), std::string::npos) << parad;
        // The server side reads back exactly the parameters that were sent.
        auto decoded =
            sim::ucwire::decodeParad(*sim::ucwire::percentDecode(parad), uc::getUserCenterId());
        ASSERT_TRUE(decoded);
        std::string sig = (*decoded)["sig"];
        // The signature is added while the URL is built and is not part of p, so it has to go
        // before the maps are compared. It is also computed over the parameters without itself.
        decoded->erase("sig");
        EXPECT_EQ(*decoded, (std::map<std::string, std::string>(p.begin(), p.end())));
        EXPECT_EQ(sig, uc::userCenterSigWithPara(p));
    }

    config.userCentreURL = "ftp://uc.test.example/api.php?";
    AppConfiguration::set(config);
    // A scheme that cannot be turned into https yields no URL at all, so callers must handle an
    // empty optional.
    EXPECT_FALSE(uc::uc_build_url(uc::uc_captcha_params()));
}

TEST_F(UCProtocolTest, SchemeHelpers) {
    // Each helper leaves a URL already in its target scheme as it is, so applying it twice does no
    // harm. Other schemes give an empty optional.
    EXPECT_EQ(DSNetworkAPI::replaceHttpToHttps("http://a/b"), "https://a/b");
    EXPECT_EQ(DSNetworkAPI::replaceHttpToHttps("https://a/b"), "https://a/b");
    EXPECT_EQ(DSNetworkAPI::replaceHttpsToHttp("https://a/b"), "http://a/b");
    EXPECT_EQ(DSNetworkAPI::replaceHttpsToHttp("http://a/b"), "http://a/b");
    EXPECT_FALSE(DSNetworkAPI::replaceHttpToHttps("ftp://a"));
    EXPECT_FALSE(DSNetworkAPI::replaceHttpsToHttp("ftp://a"));
    EXPECT_EQ(DSNetworkAPI::fixUrl("http://a/b"), "https://a/b");
}

TEST_F(UCProtocolTest, ReplyDecodingNeedsTextBase64AndPadding) {
    const std::string key = uc::getUserCenterId();
    std::string body = sim::ucwire::encodeReply(R"({"errno":0})", key);
    auto plain = uc::getUCResponseData(uc::toBytes(body));
    ASSERT_TRUE(plain);
    EXPECT_EQ(uc::toText(*plain), R"({"errno":0})");
    EXPECT_FALSE(uc::getUCResponseData(uc::toBytes(sim::ucwire::encodeWithBadPadding("{}", key))));
    EXPECT_FALSE(uc::getUCResponseData(uc::toBytes("not base64!")));
    // Four characters are one Base64 group, so the rest still decodes but is no longer a whole
    // number of cipher blocks.
    EXPECT_FALSE(uc::getUCResponseData(uc::toBytes(body.substr(0, body.size() - 4))));
    // 0xFF and 0xFE cannot occur in UTF-8, so this body fails before it is even looked at as
    // Base64.
    EXPECT_FALSE(uc::getUCResponseData({0xff, 0xfe, 0x41, 0x41}));
    EXPECT_FALSE(uc::getUCResponseData({}));
}

// ---- "mid" ----

TEST_F(UCProtocolTest, MidIsTheHashOfTheHardwareAddressText) {
    EXPECT_EQ(uc::getMacAddress(), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(uc::getUuid(), uc::TLMD5String("00:1A:2B:3C:4D:5E"));
    // With a usable hardware address the stored identifier is not needed, and none is written.
    EXPECT_FALSE(
        platform::UserDefaults::standard().objectForKey("AppIPCamUniqueIdentifier").exists());
}

TEST_F(UCProtocolTest, PlaceholderAddressesCountAsUnavailable) {
    using Mac = std::optional<std::array<uint8_t, 6>>;
    // No address at all, six zero bytes, and 02:00:00:00:00:00, which iOS hands out in place of
    // the real one.
    for (Mac mac :
         {Mac{}, Mac{std::array<uint8_t, 6>{}}, Mac{std::array<uint8_t, 6>{2, 0, 0, 0, 0, 0}}}) {
        // The address is captured by value because the installed source outlives this round of the
        // loop.
        uc::setMacAddressSource([mac] { return mac; });
        EXPECT_FALSE(uc::getMacAddress());
    }
}

// The choice is made from a list handed in, so the rows need no real network devices and no
// fixture. An interface qualifies if it is hardware, has assign type 0 and carries no placeholder
// address. Among those the first by name wins, whatever the order of the list: "enp3s0" comes
// before "wlp2s0" although it is listed second.
TEST(UCHardwareAddressTest, TheFirstHardwareInterfaceWithItsOwnAddressStandsInForEn0) {
    using Mac = std::array<uint8_t, 6>;
    const Mac wifi{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, wired{0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
        random{0x5a, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f};
    // The assign type follows Linux: 0 is the device's permanent address, 1 random, 2 stolen from
    // another device and 3 set by hand. An empty optional means it is not known.
    auto hw = [](const char* name, Mac mac, std::optional<int> type = 0) {
        return uc::NetInterface{name, mac, true, type};
    };
    // The type is 0 here as well, so it is the hardware flag that rules these interfaces out.
    auto virt = [](const char* name, Mac mac) { return uc::NetInterface{name, mac, false, 0}; };
    struct Case {
        const char* name;
        std::vector<uc::NetInterface> list;
        std::optional<Mac> expected;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"a bridge and a veth sort first",
         {hw("wlp2s0", wifi), virt("br-1a2b", random), virt("docker0", random),
          virt("veth9", random)},
         wifi},
        {"first hardware by name", {hw("wlp2s0", wifi), hw("enp3s0", wired)}, wired},
        {"a random address is passed over", {hw("enp3s0", random, 1), hw("wlp2s0", wifi)}, wifi},
        {"a stolen or set address is passed over",
         {hw("enp3s0", random, 2), hw("eth1", random, 3), hw("wlp2s0", wifi)},
         wifi},
        {"an unknown assign type is passed over",
         {hw("enp3s0", wired, std::nullopt)},
         std::nullopt},
        {"placeholders are passed over",
         {hw("eth0", Mac{}), hw("eth1", Mac{0x02, 0, 0, 0, 0, 0}), hw("eth2", wired)},
         wired},
        {"only virtual interfaces", {virt("br0", random), virt("tun0", random)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uc::pickHardwareAddress(c.list), c.expected);
    }
}

TEST_F(UCProtocolTest, WithoutAnAddressTheStoredIdentifierIsUsed) {
    uc::setMacAddressSource([] { return std::optional<std::array<uint8_t, 6>>(); });
    auto& defaults = platform::UserDefaults::standard();

    // None stored: the hash of a new UUID, stored and then kept.
    std::string made = uc::getUuid();
    EXPECT_TRUE(std::regex_match(made, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(defaults.stringForKey("AppIPCamUniqueIdentifier"), made);
    // The second call must find the stored value; a fresh UUID each time would make the device
    // look new to the server.
    EXPECT_EQ(uc::getUuid(), made);

    // Up to 32 characters: returned as it is.
    defaults.setString("short-id", "AppIPCamUniqueIdentifier");
    EXPECT_EQ(uc::getUuid(), "short-id");

    // Longer: replaced by its hash, stored, and stable from then on.
    const std::string uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    defaults.setString(uuid, "AppIPCamUniqueIdentifier");
    EXPECT_EQ(uc::getUuid(), uc::TLMD5String(uuid));
    EXPECT_EQ(defaults.stringForKey("AppIPCamUniqueIdentifier"), uc::TLMD5String(uuid));
    relaunch();
    uc::setMacAddressSource([] { return std::optional<std::array<uint8_t, 6>>(); });
    // A hash is 32 characters long and so falls under the rule for short identifiers. It is
    // returned as stored and not hashed again, which keeps it the same across launches.
    EXPECT_EQ(uc::getUuid(), uc::TLMD5String(uuid));
}

// ---- cookies ----

TEST(UCCookieTest, SetCookieHeadersMakeCookies) {
    // The URL supplies what a header leaves out: the bare cookie below gets the host without its
    // port as domain, and "/" as path.
    const std::string url = "https://127.0.0.1:8443/api.php?parad=x";
    auto c =
        HTTPCookie::fromSetCookie("q=abc%3D; Path=/; Domain=.uc.example; HttpOnly; Secure", url);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "q");
    EXPECT_EQ(c->value, "abc%3D");
    // The leading dot of the Domain attribute is dropped, while the value above keeps its
    // percent-encoding.
    EXPECT_EQ(c->domain, "uc.example");
    EXPECT_TRUE(c->httpOnly && c->secure);
    EXPECT_FALSE(c->expired);

    auto bare = HTTPCookie::fromSetCookie("T=1", url);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->domain, "127.0.0.1");
    EXPECT_EQ(bare->path, "/");
    // A header that deletes a cookie still parses; the expired flag is what tells the caller to
    // remove it.
    EXPECT_TRUE(HTTPCookie::fromSetCookie("q=; Max-Age=0", url)->expired);

    for (const char* bad : {"novalue", "=x", " ; q=1", "a b=c"}) {
        // Refused for having no "=", an empty name, a blank first part, and a space in the name.
        EXPECT_FALSE(HTTPCookie::fromSetCookie(bad, url)) << bad;
    }
    auto back = HTTPCookie::fromProperties(c->properties());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->properties(), c->properties());
    // A dictionary with a name alone is not enough, and neither is a value that is no dictionary.
    EXPECT_FALSE(HTTPCookie::fromProperties(platform::Value{{"Name", "q"}}));
    EXPECT_FALSE(HTTPCookie::fromProperties(platform::Value("q=1")));
    // The request header carries names and values in the order given, without any attributes.
    EXPECT_EQ(HTTPCookie::requestHeaderValue({*c, *bare}), "q=abc%3D; T=1");
}

}  // namespace
