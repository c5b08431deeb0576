#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/basic_views.h"
#include "platform/ui/scroll_view.h"

namespace platform {

struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
};
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableViewCell : public View {
  public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    View* contentView() const { return contentView_.get(); }
    // Made on first use, as the platform does.
    Label* textLabel();
    Label* detailTextLabel();
    ImageView* imageView();
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType a) { accessoryType_ = a; }
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> v) {
        selectedBackgroundView_ = std::move(v);
    }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h, bool animated = false) { highlighted_ = h; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets in) { separatorInset_ = in; }
    // Called before the table hands the cell out again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    std::string describe() const override;

  private:
    friend class TableView;
    std::string reuseIdentifier_;
    TableViewCellStyle style_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<View> accessoryView_, backgroundView_, selectedBackgroundView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    bool selected_ = false;
    bool highlighted_ = false;
};

class TableView;

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView& table) { return 1; }
    virtual int tableViewNumberOfRows(TableView& table, int section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRow(TableView& table,
                                                               IndexPath indexPath) = 0;
    virtual std::string tableViewTitleForHeader(TableView& table, int section) { return {}; }
    virtual std::string tableViewTitleForFooter(TableView& table, int section) { return {}; }
};

class TableViewDelegate : public ScrollViewDelegate {
  public:
    // Defaults: the table's own heights.
    virtual double tableViewHeightForRow(TableView& table, IndexPath indexPath);
    virtual double tableViewHeightForHeader(TableView& table, int section);
    virtual double tableViewHeightForFooter(TableView& table, int section);
    virtual std::shared_ptr<View> tableViewViewForHeader(TableView& table, int section) {
        return nullptr;
    }
    virtual std::shared_ptr<View> tableViewViewForFooter(TableView& table, int section) {
        return nullptr;
    }
    virtual void tableViewWillDisplayCell(TableView& table, TableViewCell& cell,
                                          IndexPath indexPath) {}
    // May redirect the selection to another row, or refuse it (nullopt).
    virtual std::optional<IndexPath> tableViewWillSelectRow(TableView& table, IndexPath indexPath) {
        return indexPath;
    }
    virtual void tableViewDidSelectRow(TableView& table, IndexPath indexPath) {}
    virtual void tableViewDidDeselectRow(TableView& table, IndexPath indexPath) {}
};

// Rows in sections; cells exist for the rows in view and are reused by identifier.
class TableView : public ScrollView {
  public:
    using CellBuilder = std::function<std::shared_ptr<TableViewCell>()>;

    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableView(const Rect& frame, TableViewStyle style);

    TableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    const std::optional<Color>& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> c) { separatorColor_ = c; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets in) { separatorInset_ = in; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);

    // Cells by reuse identifier.
    void registerCell(const std::string& reuseIdentifier, CellBuilder builder);
    // The last cell among the top-level objects of a registered interface.
    void registerCellInterface(const std::string& reuseIdentifier,
                               const std::string& interfaceName);
    bool hasRegisteredCell(const std::string& reuseIdentifier) const;
    // A cell waiting for reuse, else a new one from the registered builder, else null.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);

    // Asks the data source again; the cells in view go back to the reuse pool and are
    // asked for at the next layout.
    void reloadData();
    // Rows outside the data are skipped; if the counts changed behind the table's back, the
    // whole table is reloaded instead.
    void reloadRows(const std::vector<IndexPath>& rows,
                    TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
    void reloadSections(const std::vector<int>& sections,
                        TableViewRowAnimation animation = TableViewRowAnimation::Automatic);

    int numberOfSections() const { return int(rowCounts_.size()); }
    int numberOfRows(int section) const;
    bool isValid(IndexPath p) const;
    Rect rectForRow(IndexPath p) const;
    Rect rectForHeader(int section) const;
    // The cell of a row in view (after a layout), else null.
    TableViewCell* cellForRow(IndexPath p);
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::vector<TableViewCell*> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    View* headerView(int section);

    // Programmatic selection: no delegate calls.
    void selectRow(std::optional<IndexPath> p, bool animated,
                   TableViewScrollPosition position = TableViewScrollPosition::None);
    void deselectRow(IndexPath p, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void scrollToRow(IndexPath p, TableViewScrollPosition position, bool animated);
    // A finger on a row (the test driver): scrolls it into view, then the delegate's
    // will-select / did-select with the previous row deselected. False when refused or out
    // of range.
    bool tapRow(IndexPath p);

    void layoutSubviews() override;
    std::string describe() const override;

  private:
    struct Slot {
        IndexPath path;
        std::shared_ptr<TableViewCell> cell;
    };
    void recount();
    void enqueue(std::shared_ptr<TableViewCell> cell);
    std::shared_ptr<TableViewCell> makeCell(IndexPath p);
    double sectionTop(int section) const;

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double sectionHeaderHeight_ = 0;
    double sectionFooterHeight_ = 0;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    std::optional<Color> separatorColor_;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    bool allowsSelection_ = true;
    std::shared_ptr<View> tableHeaderView_, tableFooterView_, backgroundView_;
    std::map<std::string, CellBuilder> builders_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    // Heights, counted at each reload.
    std::vector<int> rowCounts_;
    std::vector<std::vector<double>> rowHeights_;
    std::vector<double> headerHeights_, footerHeights_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_;
    std::optional<IndexPath> selected_;
    bool dirty_ = true;
};

}  // namespace platform
