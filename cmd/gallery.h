#pragma once

// A picture of every screen a run shows, in the order it showed them, and an index.html
// beside them: one card a picture with the step it belongs to and what the user did there,
// so a person can walk the run again in a browser.

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace okavo {

class Gallery {
  public:
    struct Card {
        std::string step;    // the road's step, e.g. "Live view"
        std::string screen;  // the screen's short name, e.g. "live-view"
        std::string action;  // what the user did there
        std::string file;    // the picture's file name in the folder
    };

    // Empties `folder` (made when missing); false with the reason when it cannot be made.
    bool open(const std::filesystem::path& folder, std::string* error);
    bool isOpen() const { return !folder_.empty(); }

    // Writes the screen as the user sees it now as the next picture; its path, or empty
    // (with the reason) when nothing could be written.
    std::filesystem::path shoot(const std::string& step, const std::string& screen,
                                const std::string& action, std::string* error);
    // (Re)writes index.html; false with the reason when it cannot.
    bool writeIndex(std::string* error) const;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path indexPath() const { return folder_ / "index.html"; }
    const std::vector<Card>& cards() const { return cards_; }
    // Screens by name, however often each was shown.
    size_t distinctScreens() const { return screens_.size(); }

    // Text made safe for HTML element content and quoted attributes.
    static std::string escapeHtml(const std::string& text);

  private:
    std::filesystem::path folder_;
    std::vector<Card> cards_;
    std::set<std::string> screens_;
};

}  // namespace okavo
