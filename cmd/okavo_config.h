#pragma once

// The program's configuration file: where the servers are, whom to sign in as, and how
// long each wait of the main road may take. One "key = value" per line; "#" starts a
// comment; unknown keys and malformed values are errors, so a typo never passes silently.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace okavo {

struct OkavoConfig {
    // The user centre's "/api.php?" endpoint (https).
    std::string userCentre;
    // The business service: "https://host[:port]".
    std::string service;
    // The log-upload host: "http://host[:port]".
    std::string logServer;
    // The push server-list service: "http://host[:port]".
    std::string pushList;
    // The plain-http hosts of the web pages the app shows (agreements, help, the shop) and
    // of the user forum: "http://host[:port]"; "" keeps the app's built-in hosts.
    std::string webHost;
    std::string forumHost;
    // Extra trust anchors (PEM) beside the system's; "" for none.
    std::string caFile;
    // Ports of the relay's video and voice sessions.
    int relayVideoPorts[2] = {80, 8081};
    int relayVoicePorts[2] = {443, 444};
    // The chat app: there unless "wechat_installed = no"; its outbox, shared by every app
    // home of the machine, in the user's data folder unless given.
    bool wechatInstalled = true;
    std::string wechatOutbox;
    // The account the main road signs in with.
    std::string account;
    std::string password;

    // Deadlines, in seconds.
    double requestTimeout = 10;       // one user-centre or service request
    double pushBindTimeout = 10;      // login done -> push channel bound
    double pushCloseTimeout = 5;      // logout -> push channel closed
    double firstPictureTimeout = 15;  // "/app/play" sent -> first picture shown
    double commandTimeout = 20;       // camera command sent -> answer (the app waits 15 s itself)

    // The file's text, keys in a fixed order.
    std::string text() const;
    bool write(const std::filesystem::path& path, std::string* error) const;
};

// The configuration in `text`, or none with `error` naming the line and what is wrong.
std::optional<OkavoConfig> parseConfig(std::string_view text, std::string* error);
std::optional<OkavoConfig> readConfig(const std::filesystem::path& path, std::string* error);

}  // namespace okavo
