#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

namespace platform {

class AutoCompleteTextField;

class AutoCompleteDataSource {
  public:
    virtual ~AutoCompleteDataSource() = default;
    // Suggestions for the text typed so far, in the order they are listed.
    virtual std::vector<std::string> possibleAutoCompleteSuggestionsForString(
        AutoCompleteTextField& field, const std::string& text) = 0;
};

class AutoCompleteDelegate {
  public:
    virtual ~AutoCompleteDelegate() = default;
    // Lets the delegate dress a suggestion's cell; true keeps the field's own styling of
    // the text as well.
    virtual bool autoCompleteTextFieldShouldConfigureCell(AutoCompleteTextField& field,
                                                          TableViewCell& cell,
                                                          const std::string& suggestion,
                                                          const AttributedString& styled,
                                                          IndexPath indexPath) {
        return true;
    }
    virtual void autoCompleteTextFieldDidSelectSuggestion(AutoCompleteTextField& field,
                                                          const std::string& suggestion,
                                                          IndexPath indexPath) {}
    virtual void autoCompleteTextFieldDidShowSuggestions(AutoCompleteTextField& field) {}
    virtual void autoCompleteTextFieldDidHideSuggestions(AutoCompleteTextField& field) {}
};

// A text field that lists suggestions under itself while the user types: after each edit
// it asks its data source for the current text and shows up to
// maximumNumberOfAutoCompleteRows rows in a table placed below the field in its
// superview (scrolling when there are more). Choosing a row puts the suggestion in the
// field and closes the list; ending the editing or an empty text closes it too.
class AutoCompleteTextField : public TextField,
                              public TableViewDataSource,
                              public TableViewDelegate {
  public:
    AutoCompleteTextField();
    explicit AutoCompleteTextField(const Rect& frame);
    ~AutoCompleteTextField() override;

    void setAutoCompleteDataSource(std::weak_ptr<AutoCompleteDataSource> ds) {
        dataSource_ = std::move(ds);
    }
    void setAutoCompleteDelegate(std::weak_ptr<AutoCompleteDelegate> d) {
        acDelegate_ = std::move(d);
    }
    int maximumNumberOfAutoCompleteRows() const { return maxRows_; }
    void setMaximumNumberOfAutoCompleteRows(int n) { maxRows_ = std::max(1, n); }
    double autoCompleteRowHeight() const { return rowHeight_; }
    void setAutoCompleteRowHeight(double h) { rowHeight_ = h; }
    const Color& autoCompleteTextColor() const { return suggestionColor_; }
    void setAutoCompleteTextColor(const Color& c) { suggestionColor_ = c; }
    // The typed part of each suggestion is drawn bold.
    bool appliesBoldToTypedText() const { return boldTyped_; }
    void setAppliesBoldToTypedText(bool v) { boldTyped_ = v; }

    const std::vector<std::string>& suggestions() const { return suggestions_; }
    bool isShowingSuggestions() const;
    TableView* suggestionTable() const { return table_.get(); }
    // Asks the data source again for the current text.
    void reloadSuggestions();
    void closeSuggestions();

    // TableView roles for the suggestion list.
    int tableViewNumberOfRows(TableView& table, int section) override;
    std::shared_ptr<TableViewCell> tableViewCellForRow(TableView& table, IndexPath p) override;
    double tableViewHeightForRow(TableView& table, IndexPath p) override { return rowHeight_; }
    void tableViewDidSelectRow(TableView& table, IndexPath p) override;

  protected:
    void userChangedText() override;
    void endedEditing() override;

  private:
    std::weak_ptr<AutoCompleteDataSource> dataSource_;
    std::weak_ptr<AutoCompleteDelegate> acDelegate_;
    int maxRows_ = 3;
    double rowHeight_ = 40;
    Color suggestionColor_ = Color::black();
    bool boldTyped_ = true;
    std::vector<std::string> suggestions_;
    std::shared_ptr<TableView> table_;
};

}  // namespace platform
