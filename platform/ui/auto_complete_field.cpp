#include "platform/ui/auto_complete_field.h"

#include <algorithm>

namespace platform {

namespace {
constexpr const char* kCellId = "AutoCompleteCell";
}

AutoCompleteTextField::AutoCompleteTextField() = default;

AutoCompleteTextField::AutoCompleteTextField(const Rect& frame) : TextField(frame) {}

AutoCompleteTextField::~AutoCompleteTextField() {
    if (table_) table_->removeFromSuperview();
}

bool AutoCompleteTextField::isShowingSuggestions() const {
    return table_ && table_->superview() && !table_->isHidden();
}

void AutoCompleteTextField::userChangedText() {
    auto keep = sharedView();
    TextField::userChangedText();
    // The delegate or an action may have ended the editing meanwhile.
    if (isEditing()) reloadSuggestions();
}

void AutoCompleteTextField::endedEditing() {
    auto keep = sharedView();
    closeSuggestions();
    TextField::endedEditing();
}

void AutoCompleteTextField::reloadSuggestions() {
    OKAVO_ASSERT_MAIN_THREAD();
    auto ds = dataSource_.lock();
    suggestions_.clear();
    if (ds && !text().empty())
        suggestions_ = ds->possibleAutoCompleteSuggestionsForString(*this, text());
    if (suggestions_.empty() || !superview()) {
        closeSuggestions();
        return;
    }
    if (!table_) {
        table_ = std::make_shared<TableView>(Rect{}, TableViewStyle::Plain);
        table_->registerCell(kCellId, [] {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellId);
        });
        table_->setDataSource(sharedAs<TableViewDataSource>());
        table_->setDelegate(sharedAs<TableViewDelegate>());
        table_->setBackgroundColor(Color::white());
        table_->layer().borderWidth = 0.5;
        table_->layer().borderColor = Color::lightGray();
    }
    bool wasShowing = isShowingSuggestions();
    Rect f = frame();
    double rows = double(std::min<size_t>(suggestions_.size(), size_t(maxRows_)));
    table_->setFrame({f.x(), f.maxY(), f.width(), rows * rowHeight_});
    // Just above the field's siblings, so the list covers what lies below the field.
    if (table_->superview() != superview()) superview()->addSubview(table_);
    superview()->bringSubviewToFront(table_.get());
    table_->setHidden(false);
    table_->reloadData();
    if (!wasShowing) {
        if (auto d = acDelegate_.lock()) d->autoCompleteTextFieldDidShowSuggestions(*this);
    }
}

void AutoCompleteTextField::closeSuggestions() {
    bool wasShowing = isShowingSuggestions();
    if (table_) table_->removeFromSuperview();
    if (wasShowing) {
        if (auto d = acDelegate_.lock()) d->autoCompleteTextFieldDidHideSuggestions(*this);
    }
}

int AutoCompleteTextField::tableViewNumberOfRows(TableView&, int) {
    return int(suggestions_.size());
}

std::shared_ptr<TableViewCell> AutoCompleteTextField::tableViewCellForRow(TableView& table,
                                                                          IndexPath p) {
    auto cell = table.dequeueReusableCell(kCellId);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellId);
    if (p.row < 0 || size_t(p.row) >= suggestions_.size()) return cell;
    const std::string& suggestion = suggestions_[size_t(p.row)];
    AttributedString styled(suggestion, TextAttributes{suggestionColor_, font(), false, {}});
    if (boldTyped_ && suggestion.rfind(text(), 0) == 0) {
        Font bold = font();
        bold.bold = true;
        styled.addAttributes({0, text::utf16Length(text())}, TextAttributes{{}, bold, false, {}});
    }
    auto d = acDelegate_.lock();
    bool styleText =
        d ? d->autoCompleteTextFieldShouldConfigureCell(*this, *cell, suggestion, styled, p) : true;
    if (styleText) cell->textLabel()->setAttributedText(styled);
    return cell;
}

void AutoCompleteTextField::tableViewDidSelectRow(TableView& table, IndexPath p) {
    if (p.row < 0 || size_t(p.row) >= suggestions_.size()) return;
    auto keep = sharedView();
    std::string chosen = suggestions_[size_t(p.row)];
    setText(chosen);
    sendActions(ControlEventEditingChanged);
    closeSuggestions();
    if (auto d = acDelegate_.lock()) d->autoCompleteTextFieldDidSelectSuggestion(*this, chosen, p);
}

}  // namespace platform
