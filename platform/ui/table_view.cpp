#include "platform/ui/table_view.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/log.h"
#include "platform/ui/interface.h"
#include "platform/ui/refresh.h"

namespace platform {

// ---- TableViewCell --------------------------------------------------------------------

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), style_(style) {
    setFrame({0, 0, 320, 44});
    setBackgroundColor(Color::white());
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(contentView_);
}

Label* TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_.get();
}

Label* TableViewCell::detailTextLabel() {
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(Font::system(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(Color::gray());
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_.get();
}

ImageView* TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_.get();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    double accessoryWidth = 0;
    if (accessoryView_) {
        Rect a = accessoryView_->frame();
        accessoryWidth = a.width() + 15;
        accessoryView_->setFrame(
            {b.width() - a.width() - 15, (b.height() - a.height()) / 2, a.width(), a.height()});
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        accessoryWidth = 33;
    }
    contentView_->setFrame({0, 0, b.width() - accessoryWidth, b.height()});
    if (backgroundView_) backgroundView_->setFrame(b);
    double x = 15;
    Rect c = contentView_->bounds();
    if (imageView_ && imageView_->image()) {
        Size s = imageView_->image()->size();
        imageView_->setFrame({x, (c.height() - s.height) / 2, s.width, s.height});
        x += s.width + 15;
    }
    double w = std::max(0.0, c.width() - x - 15);
    if (textLabel_ && detailTextLabel_ && style_ == TableViewCellStyle::Subtitle) {
        textLabel_->setFrame({x, c.height() / 2 - 20, w, 22});
        detailTextLabel_->setFrame({x, c.height() / 2 + 2, w, 16});
    } else {
        if (textLabel_) textLabel_->setFrame({x, 0, w, c.height()});
        if (detailTextLabel_) {
            detailTextLabel_->setFrame({x, 0, w, c.height()});
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
        }
    }
}

std::string TableViewCell::describe() const {
    std::string s = View::describe();
    if (!reuseIdentifier_.empty()) s += " reuse=" + reuseIdentifier_;
    if (selected_) s += " selected";
    return s;
}

// ---- delegate defaults ----------------------------------------------------------------

double TableViewDelegate::tableViewHeightForRow(TableView& table, IndexPath) {
    return table.rowHeight();
}
double TableViewDelegate::tableViewHeightForHeader(TableView& table, int) {
    return table.sectionHeaderHeight();
}
double TableViewDelegate::tableViewHeightForFooter(TableView& table, int) {
    return table.sectionFooterHeight();
}

// ---- TableView ------------------------------------------------------------------------

TableView::TableView(TableViewStyle style) : style_(style) {
    setBackgroundColor(Color::white());
    setAlwaysBounceVertical(true);
    if (style == TableViewStyle::Grouped) sectionHeaderHeight_ = sectionFooterHeight_ = 10;
}

TableView::TableView(const Rect& frame, TableViewStyle style) : TableView(style) {
    setFrame(frame);
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    delegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(v);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(v);
    if (tableFooterView_) addSubview(tableFooterView_);
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableView::registerCell(const std::string& reuseIdentifier, CellBuilder builder) {
    builders_[reuseIdentifier] = std::move(builder);
}

void TableView::registerCellInterface(const std::string& reuseIdentifier,
                                      const std::string& interfaceName) {
    registerCell(reuseIdentifier, [interfaceName] {
        return loadLastFromInterface<TableViewCell>(interfaceName, nullptr);
    });
}

bool TableView::hasRegisteredCell(const std::string& reuseIdentifier) const {
    return builders_.count(reuseIdentifier) > 0;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = std::move(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = builders_.find(reuseIdentifier);
    if (it == builders_.end() || !it->second) return nullptr;
    auto cell = it->second();
    if (cell) cell->reuseIdentifier_ = reuseIdentifier;
    return cell;
}

void TableView::enqueue(std::shared_ptr<TableViewCell> cell) {
    if (!cell) return;
    cell->removeFromSuperview();
    cell->setSelected(false);
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(std::move(cell));
}

void TableView::recount() {
    auto ds = dataSource();
    auto d = delegate();
    int sections = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    rowCounts_.assign(size_t(sections), 0);
    rowHeights_.assign(size_t(sections), {});
    headerHeights_.assign(size_t(sections), 0);
    footerHeights_.assign(size_t(sections), 0);
    for (int s = 0; s < sections; ++s) {
        int rows = std::max(0, ds->tableViewNumberOfRows(*this, s));
        rowCounts_[size_t(s)] = rows;
        auto& heights = rowHeights_[size_t(s)];
        heights.resize(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            heights[size_t(r)] =
                std::max(0.0, d ? d->tableViewHeightForRow(*this, {s, r}) : rowHeight_);
        }
        double header = d ? d->tableViewHeightForHeader(*this, s) : sectionHeaderHeight_;
        if (header <= 0 && !ds->tableViewTitleForHeader(*this, s).empty()) header = 22;
        headerHeights_[size_t(s)] = std::max(0.0, header);
        double footer = d ? d->tableViewHeightForFooter(*this, s) : sectionFooterHeight_;
        footerHeights_[size_t(s)] = std::max(0.0, footer);
    }
    dirty_ = false;
}

void TableView::reloadData() {
    OKAVO_ASSERT_MAIN_THREAD();
    auto keep = sharedView();
    for (auto& [path, cell] : visible_) enqueue(cell);
    visible_.clear();
    for (auto& [section, header] : headers_) header->removeFromSuperview();
    headers_.clear();
    selected_.reset();
    recount();
    setNeedsLayout();
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    OKAVO_ASSERT_MAIN_THREAD();
    auto keep = sharedView();
    auto counts = rowCounts_;
    recount();
    if (counts != rowCounts_) {
        console("table: row counts changed without a reload; reloading the whole table");
        reloadData();
        return;
    }
    bool any = false;
    for (const auto& p : rows) {
        if (!isValid(p)) {
            console("table: no row " + std::to_string(p.row) + " in section " +
                    std::to_string(p.section));
            continue;
        }
        any = true;
        auto it = visible_.find(p);
        if (it != visible_.end()) {
            enqueue(it->second);
            visible_.erase(it);
        }
    }
    if (any) {
        setNeedsLayout();
        layoutIfNeeded();
    }
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    std::vector<IndexPath> rows;
    for (int s : sections) {
        if (s < 0 || s >= numberOfSections()) continue;
        auto ds = dataSource();
        int count = ds ? std::max(0, ds->tableViewNumberOfRows(*this, s)) : 0;
        if (count != numberOfRows(s)) return reloadData();
        for (int r = 0; r < count; ++r) rows.push_back({s, r});
    }
    reloadRows(rows, animation);
}

int TableView::numberOfRows(int section) const {
    return section >= 0 && section < numberOfSections() ? rowCounts_[size_t(section)] : 0;
}

bool TableView::isValid(IndexPath p) const {
    return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 &&
           p.row < rowCounts_[size_t(p.section)];
}

double TableView::sectionTop(int section) const {
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    for (int s = 0; s < section && s < numberOfSections(); ++s) {
        y += headerHeights_[size_t(s)] + footerHeights_[size_t(s)];
        for (double h : rowHeights_[size_t(s)]) y += h;
    }
    return y;
}

Rect TableView::rectForHeader(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return {0, sectionTop(section), bounds().width(), headerHeights_[size_t(section)]};
}

Rect TableView::rectForRow(IndexPath p) const {
    if (!isValid(p)) return {};
    double y = sectionTop(p.section) + headerHeights_[size_t(p.section)];
    const auto& heights = rowHeights_[size_t(p.section)];
    for (int r = 0; r < p.row; ++r) y += heights[size_t(r)];
    return {0, y, bounds().width(), heights[size_t(p.row)]};
}

std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath p) {
    auto ds = dataSource();
    std::shared_ptr<TableViewCell> cell = ds ? ds->tableViewCellForRow(*this, p) : nullptr;
    if (!cell) {
        // The platform would stop the app here; an empty row is the kinder answer.
        console("table: the data source gave no cell for row " + std::to_string(p.row));
        cell = std::make_shared<TableViewCell>();
    }
    return cell;
}

void TableView::layoutSubviews() {
    if (dirty_) recount();
    auto keep = sharedView();
    double width = bounds().width();
    double y = 0;
    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame({0, 0, width, f.height()});
        y = f.height();
    }
    if (backgroundView_) backgroundView_->setFrame({contentOffset(), bounds().size});
    Rect visibleRect = bounds();
    std::map<IndexPath, std::shared_ptr<TableViewCell>> now;
    std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> appeared;
    auto ds = dataSource();
    auto d = delegate();
    for (int s = 0; s < numberOfSections(); ++s) {
        double headerHeight = headerHeights_[size_t(s)];
        Rect headerRect{0, y, width, headerHeight};
        if (headerHeight > 0 && headerRect.intersects(visibleRect)) {
            auto it = headers_.find(s);
            if (it == headers_.end()) {
                std::shared_ptr<View> header = d ? d->tableViewViewForHeader(*this, s) : nullptr;
                if (!header && ds) {
                    std::string title = ds->tableViewTitleForHeader(*this, s);
                    if (!title.empty()) {
                        auto label = std::make_shared<Label>();
                        label->setText(title);
                        header = label;
                    }
                }
                if (header) {
                    addSubview(header);
                    it = headers_.emplace(s, header).first;
                }
            }
            if (it != headers_.end()) it->second->setFrame(headerRect);
        }
        y += headerHeight;
        const auto& heights = rowHeights_[size_t(s)];
        for (int r = 0; r < int(heights.size()); ++r) {
            Rect rowRect{0, y, width, heights[size_t(r)]};
            y += heights[size_t(r)];
            if (!rowRect.intersects(visibleRect)) continue;
            IndexPath p{s, r};
            auto it = visible_.find(p);
            if (it != visible_.end()) {
                it->second->setFrame(rowRect);
                now.emplace(p, it->second);
                visible_.erase(it);
            } else {
                appeared.push_back({p, nullptr});
                now.emplace(p, nullptr);
            }
        }
        y += footerHeights_[size_t(s)];
    }
    // Rows that left the view go back to the pool before new ones are asked for, so the
    // data source gets them again.
    for (auto& [path, cell] : visible_) enqueue(cell);
    visible_ = std::move(now);
    for (auto& [p, unused] : appeared) {
        auto cell = makeCell(p);
        cell->setFrame(rectForRow(p));
        cell->setSelected(selected_ == p);
        insertSubview(cell, backgroundView_ ? 1 : 0);
        visible_[p] = cell;
        if (d) d->tableViewWillDisplayCell(*this, *cell, p);
    }
    if (tableFooterView_) {
        Rect f = tableFooterView_->frame();
        tableFooterView_->setFrame({0, y, width, f.height()});
        y += f.height();
    }
    setContentSize({width, y});
    if (refreshFooter()) refreshFooter()->setNeedsLayout();
}

TableViewCell* TableView::cellForRow(IndexPath p) {
    layoutIfNeeded();
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (const auto& [p, c] : visible_) {
        if (c.get() == cell) return p;
    }
    return std::nullopt;
}

std::vector<TableViewCell*> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<TableViewCell*> out;
    for (auto& [p, c] : visible_) out.push_back(c.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

View* TableView::headerView(int section) {
    layoutIfNeeded();
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second.get();
}

void TableView::selectRow(std::optional<IndexPath> p, bool animated,
                          TableViewScrollPosition position) {
    if (selected_) {
        if (auto it = visible_.find(*selected_); it != visible_.end())
            it->second->setSelected(false, animated);
    }
    selected_.reset();
    if (!p || !isValid(*p)) return;
    selected_ = p;
    if (position != TableViewScrollPosition::None) scrollToRow(*p, position, animated);
    if (auto it = visible_.find(*p); it != visible_.end()) it->second->setSelected(true, animated);
}

void TableView::deselectRow(IndexPath p, bool animated) {
    if (selected_ != p) return;
    selected_.reset();
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(false, animated);
}

void TableView::scrollToRow(IndexPath p, TableViewScrollPosition position, bool animated) {
    if (!isValid(p)) return;
    Rect r = rectForRow(p);
    double h = bounds().height();
    double y = contentOffset().y;
    switch (position) {
        case TableViewScrollPosition::Top:
            y = r.y();
            break;
        case TableViewScrollPosition::Middle:
            y = r.midY() - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = r.maxY() - h;
            break;
        case TableViewScrollPosition::None:
            if (r.minY() < y)
                y = r.minY();
            else if (r.maxY() > y + h)
                y = r.maxY() - h;
            break;
    }
    double maxY = std::max(-contentInset().top, contentSize().height + contentInset().bottom - h);
    y = std::clamp(y, -contentInset().top, std::max(-contentInset().top, maxY));
    setContentOffset({contentOffset().x, y}, animated);
    layoutIfNeeded();
}

bool TableView::tapRow(IndexPath p) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (!allowsSelection_) return false;
    auto keep = sharedView();
    layoutIfNeeded();
    if (!isValid(p)) return false;
    scrollToRow(p, TableViewScrollPosition::None, false);
    auto d = delegate();
    std::optional<IndexPath> target = d ? d->tableViewWillSelectRow(*this, p) : p;
    if (!target || !isValid(*target)) return false;
    if (selected_ && *selected_ != *target) {
        IndexPath previous = *selected_;
        deselectRow(previous, false);
        if (d) d->tableViewDidDeselectRow(*this, previous);
    }
    selectRow(*target, false);
    if (d) d->tableViewDidSelectRow(*this, *target);
    return true;
}

std::string TableView::describe() const {
    std::string s = ScrollView::describe();
    s += " sections=" + std::to_string(numberOfSections());
    return s;
}

}  // namespace platform
