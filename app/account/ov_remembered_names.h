#pragma once

// The account names logged in with before, as a login screen's name field suggests them.

#include <string>
#include <vector>

#include "app/store/ov_db_tool.h"
#include "app/store/ov_read_again.h"
#include "platform/ui/auto_complete_field.h"
#include "platform/ui/image.h"
#include "platform/ui/table_view.h"

class OVRememberedNames : public platform::AutoCompleteDataSource,
                          public platform::AutoCompleteDelegate {
  public:
    // Remembered names that begin with `candidate`, in the store's order (none for "").
    static std::vector<std::string> matchingNames(const std::string& candidate) {
        std::vector<std::string> out;
        if (candidate.empty()) return out;
        // A read that met damage is made again on the repaired store; a list that still
        // could not be read suggests nothing.
        for (auto& name : readAgainIfFailed([] { return OVDBTool::findUserList(); }).valueOr({})) {
            if (name.compare(0, candidate.size(), candidate) == 0) out.push_back(std::move(name));
        }
        return out;
    }

    std::vector<std::string> possibleAutoCompleteSuggestionsForString(
        platform::AutoCompleteTextField&, const std::string& text) override {
        return matchingNames(text);
    }

    // Each suggestion shows the picture named after it.
    bool autoCompleteTextFieldShouldConfigureCell(platform::AutoCompleteTextField&,
                                                  platform::TableViewCell& cell,
                                                  const std::string& suggestion,
                                                  const platform::AttributedString&,
                                                  platform::IndexPath) override {
        std::string name;
        for (char c : suggestion + ".png") {
            switch (c) {
                case ' ':
                    name += '-';
                    break;
                case '&':
                    name += "and";
                    break;
                default:
                    name += c;
            }
        }
        if (auto* image = cell.imageView()) image->setImage(platform::Image::named(name));
        return true;
    }
};
