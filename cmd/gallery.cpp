#include "cmd/gallery.h"

#include <cstdio>
#include <system_error>

#include "platform/foundation/paths.h"
#include "platform/ui/render.h"

namespace okavo {

bool Gallery::open(const std::filesystem::path& folder, std::string* error) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        if (error) *error = "cannot make the gallery " + folder.string() + ": " + ec.message();
        return false;
    }
    folder_ = folder;
    cards_.clear();
    screens_.clear();
    return true;
}

std::filesystem::path Gallery::shoot(const std::string& step, const std::string& screen,
                                     const std::string& action, std::string* error) {
    if (folder_.empty()) {
        if (error) *error = "no gallery folder";
        return {};
    }
    char number[16];
    std::snprintf(number, sizeof number, "%02zu-", cards_.size() + 1);
    const std::string file = number + platform::safePathComponent(screen) + ".png";
    const std::filesystem::path path = folder_ / file;
    if (!platform::writeScreenPicture(path, error)) return {};
    cards_.push_back({step, screen, action, file});
    screens_.insert(screen);
    return path;
}

std::string Gallery::escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool Gallery::writeIndex(std::string* error) const {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>okavo demo: the screens</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1em;background:#f4f4f4;color:#222}\n"
        ".cards{display:flex;flex-wrap:wrap;gap:1em}\n"
        ".card{background:#fff;border:1px solid #ccc;border-radius:6px;padding:.5em;width:260px}\n"
        ".card img{width:250px;border:1px solid #ddd}\n"
        ".step{font-weight:bold}.screen{color:#666;font-size:90%}\n"
        "</style>\n</head>\n<body>\n<h1>okavo demo: the screens, in road order</h1>\n"
        "<p>" +
        std::to_string(cards_.size()) + " pictures of " + std::to_string(screens_.size()) +
        " screens.</p>\n<div class=\"cards\">\n";
    int n = 0;
    for (const Card& card : cards_) {
        ++n;
        html += "<figure class=\"card\" id=\"card-" + std::to_string(n) + "\">\n<img src=\"" +
                escapeHtml(card.file) + "\" alt=\"" + escapeHtml(card.screen) +
                "\">\n<figcaption><div class=\"step\">" + std::to_string(n) + ". " +
                escapeHtml(card.step) + "</div><div class=\"screen\">" + escapeHtml(card.screen) +
                "</div><div class=\"action\">" + escapeHtml(card.action) +
                "</div></figcaption>\n</figure>\n";
    }
    html += "</div>\n</body>\n</html>\n";
    if (!platform::writeFileAtomically(indexPath(), html)) {
        if (error) *error = "cannot write " + indexPath().string();
        return false;
    }
    return true;
}

}  // namespace okavo
