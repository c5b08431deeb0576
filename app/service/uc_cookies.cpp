#include "app/service/uc_cookies.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Host of an absolute URL ("https://127.0.0.1:8443/api.php?..." gives "127.0.0.1").
std::string hostOf(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        return lower(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1));
    }
    return lower(rest.substr(0, rest.find(':')));
}

bool validToken(std::string_view s) {
    return !s.empty() && std::none_of(s.begin(), s.end(), [](unsigned char c) {
        return c < 0x21 || c == 0x7f || c == ';' || c == ',' || c == '=';
    });
}

bool validValue(std::string_view s) {
    return std::none_of(s.begin(), s.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ';'; });
}

}  // namespace

std::optional<HTTPCookie> HTTPCookie::fromSetCookie(std::string_view header, std::string_view url) {
    std::string_view pair = header.substr(0, header.find(';'));
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    HTTPCookie c;
    c.name = std::string(trim(pair.substr(0, eq)));
    c.value = std::string(trim(pair.substr(eq + 1)));
    if (!validToken(c.name) || !validValue(c.value)) return std::nullopt;
    c.domain = hostOf(url);
    if (c.domain.empty()) return std::nullopt;
    std::string_view attrs = header.find(';') == std::string_view::npos
                                 ? std::string_view()
                                 : header.substr(header.find(';') + 1);
    while (!attrs.empty()) {
        auto semi = attrs.find(';');
        std::string_view attr = trim(attrs.substr(0, semi));
        attrs = semi == std::string_view::npos ? std::string_view() : attrs.substr(semi + 1);
        auto aeq = attr.find('=');
        std::string key = lower(trim(attr.substr(0, aeq)));
        std::string_view val =
            aeq == std::string_view::npos ? std::string_view() : trim(attr.substr(aeq + 1));
        if (key == "domain" && !val.empty()) {
            if (val.front() == '.') val.remove_prefix(1);
            if (!val.empty()) c.domain = lower(val);
        } else if (key == "path" && !val.empty() && val.front() == '/') {
            c.path = std::string(val);
        } else if (key == "expires") {
            c.expires = std::string(val);
        } else if (key == "max-age") {
            long long seconds = 0;
            auto r = std::from_chars(val.data(), val.data() + val.size(), seconds);
            if (r.ec == std::errc() && r.ptr == val.data() + val.size() && seconds <= 0) {
                c.expired = true;
            }
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        }
    }
    return c;
}

platform::Value HTTPCookie::properties() const {
    platform::Value p{{"Name", name}, {"Value", value}, {"Domain", domain}, {"Path", path}};
    if (!expires.empty()) p.set("Expires", expires);
    if (secure) p.set("Secure", "TRUE");
    if (httpOnly) p.set("HttpOnly", "TRUE");
    return p;
}

std::optional<HTTPCookie> HTTPCookie::fromProperties(const platform::Value& p) {
    if (!p.isDict() || !p["Name"].isText() || !p["Value"].isText() || !p["Domain"].isText() ||
        !p["Path"].isText()) {
        return std::nullopt;
    }
    HTTPCookie c;
    c.name = p["Name"].text();
    c.value = p["Value"].text();
    c.domain = p["Domain"].text();
    c.path = p["Path"].text();
    if (!validToken(c.name) || !validValue(c.value) || c.domain.empty() || c.path.empty()) {
        return std::nullopt;
    }
    c.expires = p["Expires"].text();
    c.secure = p["Secure"].exists();
    c.httpOnly = p["HttpOnly"].exists();
    return c;
}

std::string HTTPCookie::requestHeaderValue(const std::vector<HTTPCookie>& cookies) {
    std::string out;
    for (const auto& c : cookies) {
        if (!out.empty()) out += "; ";
        out += c.name + "=" + c.value;
    }
    return out;
}

namespace uc {

std::vector<uint8_t> archive(const platform::Value& root) {
    std::string json = platform::Value{{"$archiver", "UCKeyedArchiver"}, {"root", root}}.toJson();
    return std::vector<uint8_t>(json.begin(), json.end());
}

std::optional<platform::Value> unarchive(const std::vector<uint8_t>& data) {
    auto v = platform::Value::fromJson(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!v || !v->isDict() || (*v)["$archiver"].text() != "UCKeyedArchiver" ||
        !(*v)["root"].exists()) {
        return std::nullopt;
    }
    return (*v)["root"];
}

}  // namespace uc
