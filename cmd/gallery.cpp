/*
 * Screens are drawn through the renderer, stored as numbered PNG files and listed on a page that
 * shows them step by step. A successful open() must come first, as shoot() refuses to work without
 * a folder. Each shot is reduced to a digest of its pixels, which decides between returning the
 * earlier file and writing a new one. What shoot() records in memory is all that writeIndex()
 * reads, so the page can be written again after any shot.
 */
#include "cmd/gallery.h"

#include <cstdio>
#include <system_error>

#include "platform/foundation/paths.h"
#include "platform/ui/render.h"

namespace okavo {

namespace {

// FNV-1a over the pixels and their size.
uint64_t digest(const platform::Image& image) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t byte) {
        h ^= byte;
        h *= 1099511628211ull;
    };
    // The size goes in first, so that two images with the same bytes but another shape, such as
    // 2x8 and 4x4, feed the digest differently. Shifting takes each int low byte first, whatever
    // the machine's byte order.
    for (int v : {image.pixelWidth(), image.pixelHeight()}) {
        for (int i = 0; i < 4; ++i) mix(uint8_t(v >> (8 * i)));
    }
    for (uint8_t byte : image.rgba()) mix(byte);
    return h;
}

std::string stepLabel(const Gallery::Step& step) {
    return "[" + std::to_string(step.number) + "/" + std::to_string(step.count) + "] " + step.title;
}

}  // namespace

bool Gallery::open(const std::filesystem::path& folder, std::string* error) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        if (error) *error = "cannot make the gallery " + folder.string() + ": " + ec.message();
        return false;
    }
    // The folder and the emptied lists are set only on success, so a first open() that fails
    // leaves isOpen() false.
    folder_ = folder;
    pictures_.clear();
    screens_.clear();
    taken_.clear();
    return true;
}

std::filesystem::path Gallery::shoot(const Step& step, const std::string& screen,
                                     const std::string& action, std::string* error) {
    if (folder_.empty()) {
        if (error) *error = "no gallery folder";
        return {};
    }
    platform::ImagePtr image = platform::renderScreen();
    if (!image) {
        if (error) *error = "nothing to draw";
        return {};
    }
    const uint64_t key = digest(*image);
    // A repeat adds nothing to pictures_: its step and action do not reach the index, and a step
    // made up only of repeats gets no card.
    if (auto seen = taken_.find(key); seen != taken_.end()) return folder_ / seen->second;
    int inStep = 1;
    // Each comparison adds 0 or 1, so the number is one more than the pictures this step already
    // has: the third picture of step 3 gets the prefix "03-03-".
    for (const Picture& p : pictures_) inStep += p.step.number == step.number;
    char number[32];
    std::snprintf(number, sizeof number, "%02d-%02d-", step.number, inStep);
    const std::string file = number + platform::safePathComponent(screen) + ".png";
    const std::filesystem::path path = folder_ / file;
    const std::vector<uint8_t> png = image->encodePng();
    if (png.empty() || !platform::writeFileAtomically(path, png)) {
        if (error) *error = "cannot write " + path.string();
        return {};
    }
    // Recorded only once the file is written, so a failed shot leaves no entry without a picture,
    // and the same screen can be tried again.
    pictures_.push_back({step, screen, action, file});
    screens_.insert(screen);
    taken_[key] = file;
    return path;
}

// Goes once over the source text, so the ampersands it inserts are not escaped again: a<b becomes
// a&lt;b. Bytes of multi-byte characters pass unchanged, which suits the page's utf-8 charset.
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
        ".step{background:#fff;border:1px solid #ccc;border-radius:6px;padding:.5em;"
        "margin-bottom:1em}\n"
        ".step h2{font-size:110%;margin:.2em 0 .5em}\n"
        ".pictures{display:flex;flex-wrap:wrap;gap:1em}\n"
        "figure{margin:0;width:250px}\nfigure img{width:250px;border:1px solid #ddd}\n"
        ".screen{color:#666;font-size:90%}\n"
        "</style>\n</head>\n<body>\n<h1>okavo demo: the screens, step by step</h1>\n"
        "<p>" +
        std::to_string(pictures_.size()) + " pictures of " + std::to_string(screens_.size()) +
        " screens.</p>\n";
    // The inner loop alone advances i, and its first test always holds, so the outer loop cannot
    // stall. Only neighbours with the same step number share a card: steps 1, 1, 2 give two.
    for (size_t i = 0; i < pictures_.size();) {
        const Step& step = pictures_[i].step;
        html += "<section class=\"step\" id=\"step-" + std::to_string(step.number) + "\">\n<h2>" +
                escapeHtml(stepLabel(step)) + "</h2>\n<div class=\"pictures\">\n";
        for (; i < pictures_.size() && pictures_[i].step.number == step.number; ++i) {
            const Picture& p = pictures_[i];
            // The source is the bare file name, so the folder can be moved as a whole and the page
            // still finds its pictures.
            html += "<figure><img src=\"" + escapeHtml(p.file) + "\" alt=\"" +
                    escapeHtml(p.screen) + "\"><figcaption><div class=\"screen\">" +
                    escapeHtml(p.screen) + "</div><div class=\"action\">" + escapeHtml(p.action) +
                    "</div></figcaption></figure>\n";
        }
        html += "</div>\n</section>\n";
    }
    html += "</body>\n</html>\n";
    if (!platform::writeFileAtomically(indexPath(), html)) {
        if (error) *error = "cannot write " + indexPath().string();
        return false;
    }
    return true;
}

}  // namespace okavo
