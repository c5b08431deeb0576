#include "cmd/okavo_config.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/foundation/paths.h"

namespace okavo {

namespace {

std::string_view trim(std::string_view s) {
    const char* space = " \t\r";
    const size_t begin = s.find_first_not_of(space);
    if (begin == std::string_view::npos) return {};
    const size_t end = s.find_last_not_of(space);
    return s.substr(begin, end - begin + 1);
}

bool hasScheme(std::string_view url, std::string_view scheme) {
    return url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme;
}

// "scheme://host[:port][/...]" with a host and, when given, a port in 1..65535.
bool validURL(std::string_view url, bool httpsOnly) {
    std::string_view rest;
    if (hasScheme(url, "https://")) {
        rest = url.substr(8);
    } else if (!httpsOnly && hasScheme(url, "http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (authority.empty() || authority.find_first_of(" \t") != std::string_view::npos) {
        return false;
    }
    const size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) return true;
    if (colon == 0) return false;
    int port = 0;
    const std::string_view digits = authority.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return ec == std::errc() && end == digits.data() + digits.size() && port > 0 && port < 65536;
}

bool parsePort(std::string_view text, int* port) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > 65535) {
        return false;
    }
    *port = value;
    return true;
}

bool parsePortPair(std::string_view text, int ports[2]) {
    const size_t space = text.find_first_of(" \t");
    if (space == std::string_view::npos) return false;
    return parsePort(trim(text.substr(0, space)), &ports[0]) &&
           parsePort(trim(text.substr(space + 1)), &ports[1]);
}

bool parseSeconds(std::string_view text, double* seconds) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value <= 0 || value > 600) {
        return false;
    }
    *seconds = value;
    return true;
}

std::string seconds(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

}  // namespace

std::optional<OkavoConfig> parseConfig(std::string_view text, std::string* error) {
    OkavoConfig config;
    using Setter = std::function<bool(std::string_view)>;
    auto url = [](std::string* field, bool httpsOnly) {
        return Setter([field, httpsOnly](std::string_view v) {
            if (!validURL(v, httpsOnly)) return false;
            *field = std::string(v);
            return true;
        });
    };
    auto plain = [](std::string* field) {
        return Setter([field](std::string_view v) {
            *field = std::string(v);
            return !v.empty();
        });
    };
    auto secondsOf = [](double* field) {
        return Setter([field](std::string_view v) { return parseSeconds(v, field); });
    };
    const std::map<std::string, std::pair<Setter, const char*>, std::less<>> keys = {
        {"user_centre", {url(&config.userCentre, true), "an https address"}},
        {"service", {url(&config.service, false), "an http(s) address"}},
        {"log_server", {url(&config.logServer, false), "an http(s) address"}},
        {"push_list", {url(&config.pushList, false), "an http(s) address"}},
        {"web_host", {url(&config.webHost, false), "an http(s) address"}},
        {"forum_host", {url(&config.forumHost, false), "an http(s) address"}},
        {"ca_file", {plain(&config.caFile), "a file name"}},
        {"relay_video_ports",
         {[&](std::string_view v) { return parsePortPair(v, config.relayVideoPorts); },
          "two ports"}},
        {"relay_voice_ports",
         {[&](std::string_view v) { return parsePortPair(v, config.relayVoicePorts); },
          "two ports"}},
        {"wechat_installed",
         {[&](std::string_view v) {
              if (v != "yes" && v != "no") return false;
              config.wechatInstalled = v == "yes";
              return true;
          },
          "yes or no"}},
        {"wechat_outbox", {plain(&config.wechatOutbox), "a folder"}},
        {"account", {plain(&config.account), "an account name"}},
        {"password", {plain(&config.password), "a password"}},
        {"request_timeout", {secondsOf(&config.requestTimeout), "seconds (0 < s <= 600)"}},
        {"push_bind_timeout", {secondsOf(&config.pushBindTimeout), "seconds (0 < s <= 600)"}},
        {"push_close_timeout", {secondsOf(&config.pushCloseTimeout), "seconds (0 < s <= 600)"}},
        {"first_picture_timeout",
         {secondsOf(&config.firstPictureTimeout), "seconds (0 < s <= 600)"}},
        {"command_timeout", {secondsOf(&config.commandTimeout), "seconds (0 < s <= 600)"}},
    };
    auto fail = [error](size_t line, const std::string& why) -> std::optional<OkavoConfig> {
        if (error) *error = (line ? "line " + std::to_string(line) + ": " : std::string()) + why;
        return std::nullopt;
    };

    std::set<std::string, std::less<>> seen;
    size_t lineNumber = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail(lineNumber, "expected \"key = value\"");
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        auto it = keys.find(key);
        if (it == keys.end()) return fail(lineNumber, "unknown key \"" + std::string(key) + "\"");
        if (!seen.insert(std::string(key)).second) {
            return fail(lineNumber, "\"" + std::string(key) + "\" is given twice");
        }
        if (!it->second.first(value)) {
            return fail(lineNumber, "\"" + std::string(key) + "\" wants " + it->second.second +
                                        ", not \"" + std::string(value) + "\"");
        }
    }
    for (const char* required : {"user_centre", "service", "push_list", "account", "password"}) {
        if (!seen.count(required)) return fail(0, std::string("\"") + required + "\" is missing");
    }
    return config;
}

std::optional<OkavoConfig> readConfig(const std::filesystem::path& path, std::string* error) {
    std::optional<std::string> text = platform::readFile(path);
    if (!text) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    std::string why;
    std::optional<OkavoConfig> config = parseConfig(*text, &why);
    if (!config && error) *error = path.string() + ": " + why;
    return config;
}

std::string OkavoConfig::text() const {
    std::string out = "# okavo: where the servers are, and how long each wait may take\n";
    auto line = [&out](const char* key, const std::string& value) {
        if (!value.empty()) out += std::string(key) + " = " + value + "\n";
    };
    line("user_centre", userCentre);
    line("service", service);
    line("log_server", logServer);
    line("push_list", pushList);
    line("web_host", webHost);
    line("forum_host", forumHost);
    line("ca_file", caFile);
    line("relay_video_ports",
         std::to_string(relayVideoPorts[0]) + " " + std::to_string(relayVideoPorts[1]));
    line("relay_voice_ports",
         std::to_string(relayVoicePorts[0]) + " " + std::to_string(relayVoicePorts[1]));
    if (!wechatInstalled) line("wechat_installed", "no");
    line("wechat_outbox", wechatOutbox);
    line("account", account);
    line("password", password);
    line("request_timeout", seconds(requestTimeout));
    line("push_bind_timeout", seconds(pushBindTimeout));
    line("push_close_timeout", seconds(pushCloseTimeout));
    line("first_picture_timeout", seconds(firstPictureTimeout));
    line("command_timeout", seconds(commandTimeout));
    return out;
}

bool OkavoConfig::write(const std::filesystem::path& path, std::string* error) const {
    if (platform::writeFileAtomically(path, text())) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

}  // namespace okavo
