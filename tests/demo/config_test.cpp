// The program's configuration file: what it accepts, what it refuses and why.

#include <gtest/gtest.h>

#include <string>

#include "cmd/okavo_config.h"

namespace {

using okavo::OkavoConfig;
using okavo::parseConfig;

const std::string kMinimal =
    "user_centre = https://127.0.0.1:4431/api.php?\n"
    "service = https://127.0.0.1:4432\n"
    "push_list = http://127.0.0.1:8080\n"
    "account = 13800138000\n"
    "password = secret\n";

// Writes a filled config with text(), parses that and compares the two texts. A field that text()
// left out would match in both, so some fields are also read back directly.
TEST(ConfigTest, WrittenTextReadsBackTheSame) {
    OkavoConfig config;
    config.userCentre = "https://127.0.0.1:4431/api.php?";
    config.service = "https://127.0.0.1:4432";
    config.logServer = "http://127.0.0.1:4433";
    config.pushList = "http://127.0.0.1:8080";
    config.webHost = "http://127.0.0.1:8081";
    config.forumHost = "http://127.0.0.1:8082";
    config.caFile = "/tmp/ca file.pem";
    config.relayVideoPorts[0] = 5001;
    config.relayVideoPorts[1] = 5002;
    config.relayVoicePorts[0] = 5003;
    config.relayVoicePorts[1] = 5004;
    config.account = "13800138000";
    // The value holds both an equals sign and a hash: the line must split at its first equals sign
    // only, and a hash inside a value must not start a comment.
    config.password = "p = q # not a comment";
    config.requestTimeout = 2.5;
    // The timeouts all differ, so one read back into another's field changes the text.
    config.pushBindTimeout = 3;
    config.pushCloseTimeout = 4;
    config.firstPictureTimeout = 5;
    config.commandTimeout = 6;

    std::string error;
    std::optional<OkavoConfig> back = parseConfig(config.text(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->text(), config.text());
    EXPECT_EQ(back->caFile, "/tmp/ca file.pem");
    EXPECT_EQ(back->password, "p = q # not a comment");
    EXPECT_EQ(back->relayVoicePorts[1], 5004);
    EXPECT_EQ(back->webHost, "http://127.0.0.1:8081");
    EXPECT_EQ(back->forumHost, "http://127.0.0.1:8082");
    EXPECT_DOUBLE_EQ(back->requestTimeout, 2.5);
}

TEST(ConfigTest, DefaultsFillWhatIsNotGiven) {
    std::string error;
    // Ahead of the keys come a comment, an empty line and an indented first key; after them comes
    // a line holding only a carriage return, which must pass as blank.
    std::optional<OkavoConfig> config = parseConfig("# comment\n\n  " + kMinimal + "\r\n", &error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->relayVideoPorts[0], 80);
    EXPECT_EQ(config->relayVoicePorts[1], 444);
    EXPECT_TRUE(config->caFile.empty());
    EXPECT_TRUE(config->webHost.empty()) << "no web host keeps the app's own";
    EXPECT_GT(config->pushBindTimeout, 0);
}

struct BadCase {
    const char* name;
    std::string text;
    const char* says;  // part of the error message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadCase's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ConfigErrorTest, NamesTheLineAndTheFault) {
    std::string error;
    EXPECT_FALSE(parseConfig(GetParam().text, &error));
    // An empty error fails here too, since no fragment is found in it.
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. In PortOutOfRange, 70000 is above the highest port, 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigErrorTest,
    ::testing::Values(
        BadCase{"UnknownKey", kMinimal + "servce = https://x\n", "line 6: unknown key \"servce\""},
        BadCase{"NoEquals", kMinimal + "relay\n", "line 6: expected"},
        BadCase{"Twice", kMinimal + "account = 1\n", "\"account\" is given twice"},
        BadCase{"Missing", "service = https://a\n", "\"user_centre\" is missing"},
        BadCase{
            "UserCentreOverHttp",
            "user_centre = http://127.0.0.1/api.php?\n" + kMinimal.substr(kMinimal.find('\n') + 1),
            "line 1: \"user_centre\" wants an https address"},
        BadCase{"PortOutOfRange", kMinimal + "relay_video_ports = 80 70000\n", "two ports"},
        BadCase{"OnePort", kMinimal + "relay_voice_ports = 443\n", "two ports"},
        BadCase{"URLPortJunk", kMinimal + "log_server = http://127.0.0.1:80x\n",
                "\"log_server\" wants"},
        BadCase{"NoHost", kMinimal + "log_server = http://:80\n", "\"log_server\" wants"},
        BadCase{"WebHostNotAnAddress", kMinimal + "web_host = www.example\n",
                "\"web_host\" wants an http(s) address"},
        BadCase{"ZeroSeconds", kMinimal + "push_bind_timeout = 0\n", "seconds"},
        BadCase{"NotANumber", kMinimal + "request_timeout = soon\n", "seconds"},
        BadCase{"EmptyFileName", kMinimal + "ca_file =\n", "\"ca_file\" wants a file name"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
