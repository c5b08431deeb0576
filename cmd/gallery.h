#pragma once

// A picture of every screen a run shows, in the order it showed them, and an index.html
// beside them: one card a step of the run, numbered as the run numbers its steps, holding
// the pictures of that step with what the user did there, so a person can walk the run
// again in a browser. A picture that looks exactly like one already taken is not taken
// again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace okavo {

class Gallery {
  public:
    // One step of the run: "[3/13] Live view" is {3, 13, "Live view"}.
    struct Step {
        int number = 0;
        int count = 0;
        std::string title;
    };
    struct Picture {
        Step step;
        std::string screen;  // the screen's short name, e.g. "live-view"
        std::string action;  // what the user did there
        std::string file;    // the picture's file name in the folder
    };

    // Empties `folder` (made when missing); false with the reason when it cannot be made.
    bool open(const std::filesystem::path& folder, std::string* error);
    bool isOpen() const { return !folder_.empty(); }

    // Writes the screen as the user sees it now as the next picture of `step`; its path
    // (that of the earlier picture when the screen looks exactly as it did then), or empty
    // (with the reason) when nothing could be written.
    std::filesystem::path shoot(const Step& step, const std::string& screen,
                                const std::string& action, std::string* error);
    // (Re)writes index.html; false with the reason when it cannot.
    bool writeIndex(std::string* error) const;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path indexPath() const { return folder_ / "index.html"; }
    const std::vector<Picture>& pictures() const { return pictures_; }
    // Screens by name, however often each was shown.
    size_t distinctScreens() const { return screens_.size(); }

    // Text made safe for HTML element content and quoted attributes.
    static std::string escapeHtml(const std::string& text);

  private:
    std::filesystem::path folder_;
    std::vector<Picture> pictures_;
    std::set<std::string> screens_;
    // The pictures taken so far by a digest of their pixels, to their files.
    std::map<uint64_t, std::string> taken_;
};

}  // namespace okavo
