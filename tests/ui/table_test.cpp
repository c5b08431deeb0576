#include <gtest/gtest.h>

#include "platform/ui/refresh.h"
#include "platform/ui/table_view.h"
#include "tests/ui/ui_test.h"

namespace platform::uitest {
namespace {

class CountingCell : public TableViewCell {
  public:
    using TableViewCell::TableViewCell;
    void prepareForReuse() override { ++reuses; }
    int reuses = 0;
};

// A list screen: sections of texts, one header per section, the first row taller.
class ListScreen : public ViewController, public TableViewDataSource, public TableViewDelegate {
  public:
    void viewDidLoad() override {
        table = std::make_shared<TableView>(view()->bounds(), TableViewStyle::Plain);
        table->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        table->setDataSource(sharedAs<TableViewDataSource>());
        table->setDelegate(sharedAs<TableViewDelegate>());
        table->registerCell("Cell", [this] {
            ++built;
            return std::make_shared<CountingCell>(TableViewCellStyle::Default, "Cell");
        });
        view()->addSubview(table);
    }
    int tableViewNumberOfRows(TableView&, int section) override {
        ++rowCountCalls;
        return section < int(data.size()) ? int(data[size_t(section)].size()) : 0;
    }
    int numberOfSectionsInTableView(TableView&) override { return int(data.size()); }
    std::shared_ptr<TableViewCell> tableViewCellForRow(TableView& t, IndexPath p) override {
        ++asked;
        auto cell = t.dequeueReusableCell("Cell");
        // Reading through the index as the screens do: the data may have moved on.
        if (p.section < int(data.size()) && p.row < int(data[size_t(p.section)].size())) {
            cell->textLabel()->setText(data[size_t(p.section)][size_t(p.row)]);
        }
        return cell;
    }
    double tableViewHeightForRow(TableView&, IndexPath p) override { return p.row == 0 ? 60 : 44; }
    double tableViewHeightForHeader(TableView&, int) override { return headerHeight; }
    std::shared_ptr<View> tableViewViewForHeader(TableView&, int section) override {
        auto l = std::make_shared<Label>();
        l->setText("Section " + std::to_string(section));
        return l;
    }
    std::optional<IndexPath> tableViewWillSelectRow(TableView&, IndexPath p) override {
        log.push_back("will " + std::to_string(p.section) + "." + std::to_string(p.row));
        if (p.row == 1 && p.section == 0) return std::nullopt;  // row 0.1 cannot be chosen
        return p;
    }
    void tableViewDidSelectRow(TableView&, IndexPath p) override {
        log.push_back("did " + std::to_string(p.section) + "." + std::to_string(p.row));
    }
    void tableViewDidDeselectRow(TableView&, IndexPath p) override {
        log.push_back("deselect " + std::to_string(p.section) + "." + std::to_string(p.row));
    }

    std::vector<std::vector<std::string>> data;
    std::shared_ptr<TableView> table;
    double headerHeight = 30;
    int built = 0, asked = 0, rowCountCalls = 0;
    std::vector<std::string> log;
};

class TableTest : public UiTest {
  protected:
    void show(std::vector<std::vector<std::string>> data) {
        screen = std::make_shared<ListScreen>();
        screen->data = std::move(data);
        window = showWindow(screen);
    }
    static std::vector<std::string> numbered(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back("row " + std::to_string(i));
        return out;
    }
    std::shared_ptr<ListScreen> screen;
    std::shared_ptr<Window> window;
};

TEST_F(TableTest, SectionsRowsAndHeightsPlaceTheCells) {
    show({{"a0", "a1", "a2"}, {"b0", "b1"}});
    TableView& t = *screen->table;
    EXPECT_EQ(t.numberOfSections(), 2);
    EXPECT_EQ(t.numberOfRows(1), 2);
    EXPECT_EQ(t.rectForRow({0, 0}), Rect(0, 30, 375, 60));
    EXPECT_EQ(t.rectForRow({0, 2}), Rect(0, 134, 375, 44));
    EXPECT_EQ(t.rectForRow({1, 0}), Rect(0, 208, 375, 60));
    EXPECT_EQ(t.rectForRow({2, 0}), Rect());
    EXPECT_EQ(t.contentSize().height, 30 + 60 + 88 + 30 + 60 + 44);
    ASSERT_TRUE(driver.find("b1"));
    EXPECT_TRUE(driver.find("Section 1"));
    EXPECT_EQ(t.visibleCells().size(), 5u);
    EXPECT_EQ(t.cellForRow({1, 1})->textLabel()->text(), "b1");
    EXPECT_EQ(t.indexPathForCell(t.cellForRow({0, 2})), (IndexPath{0, 2}));
}

TEST_F(TableTest, CellsAreReusedAcrossReloadsAndScrolling) {
    show({numbered(100)});
    TableView& t = *screen->table;
    int onScreen = int(t.visibleCells().size());
    EXPECT_EQ(screen->built, onScreen);
    EXPECT_LT(onScreen, 20);  // only the rows in view have cells
    auto before = t.visibleCells();
    t.reloadData();
    driver.layout();
    EXPECT_EQ(screen->built, onScreen);  // nothing new was made
    auto after = t.visibleCells();
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    EXPECT_EQ(static_cast<CountingCell*>(after.front())->reuses, 1);
    // Scrolling a screen further reuses the cells that left it.
    ASSERT_TRUE(driver.drag(&t, {0, 2000}));
    EXPECT_LE(screen->built, onScreen + 2);
    EXPECT_TRUE(driver.find("row 50"));
    EXPECT_FALSE(driver.find("row 0"));
}

TEST_F(TableTest, ReloadRowsChecksItsIndexes) {
    show({{"a0", "a1"}});
    TableView& t = *screen->table;
    screen->asked = 0;
    screen->data[0][1] = "changed";
    t.reloadRows({{0, 1}, {0, 7}, {3, 0}, {-1, 0}});
    EXPECT_EQ(screen->asked, 1);
    EXPECT_TRUE(driver.find("changed"));
    EXPECT_TRUE(consoleCapture().contains("no row 7 in section 0"));
    // The data grew behind the table's back: the whole table is read again.
    screen->data[0].push_back("a2");
    t.reloadRows({{0, 0}});
    driver.layout();
    EXPECT_EQ(t.numberOfRows(0), 3);
    EXPECT_TRUE(driver.find("a2"));
    // Rows asked for while the list has shrunk read nothing out of range.
    screen->data[0].clear();
    EXPECT_NO_FATAL_FAILURE(t.reloadRows({{0, 2}}));
    EXPECT_EQ(t.numberOfRows(0), 0);
}

TEST_F(TableTest, SelectingARowGoesThroughTheDelegate) {
    show({{"a0", "a1", "a2"}});
    TableView& t = *screen->table;
    EXPECT_TRUE(driver.selectRow(&t, {0, 0}));
    EXPECT_TRUE(driver.tap("a2"));  // a tap on the cell's label selects its row
    EXPECT_FALSE(driver.selectRow(&t, {0, 1}));
    EXPECT_FALSE(driver.selectRow(&t, {0, 9}));
    EXPECT_EQ(screen->log, (std::vector<std::string>{"will 0.0", "did 0.0", "will 0.2",
                                                     "deselect 0.0", "did 0.2", "will 0.1"}));
    EXPECT_EQ(t.indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(t.cellForRow({0, 2})->isSelected());
    EXPECT_FALSE(t.cellForRow({0, 0})->isSelected());
    t.deselectRow({0, 2}, true);
    EXPECT_FALSE(t.indexPathForSelectedRow());
    t.setAllowsSelection(false);
    EXPECT_FALSE(driver.selectRow(&t, {0, 0}));
}

TEST_F(TableTest, MissingCellsAndBuildersAreSurvivable) {
    show({{"a0"}});
    TableView& t = *screen->table;
    EXPECT_FALSE(t.dequeueReusableCell("Unknown"));
    struct Empty : TableViewDataSource {
        int tableViewNumberOfRows(TableView&, int) override { return 2; }
        std::shared_ptr<TableViewCell> tableViewCellForRow(TableView&, IndexPath) override {
            return nullptr;
        }
    };
    auto empty = std::make_shared<Empty>();
    t.setDataSource(empty);
    t.reloadData();
    EXPECT_EQ(t.visibleCells().size(), 2u);
    EXPECT_TRUE(consoleCapture().contains("gave no cell"));
    empty.reset();  // the data source goes away: the table shows nothing
    t.reloadData();
    EXPECT_EQ(t.numberOfSections(), 0);
    EXPECT_TRUE(t.visibleCells().empty());
}

}  // namespace
}  // namespace platform::uitest

namespace platform::uitest {
namespace {

TEST_F(TableTest, FooterLoadsMoreUntilThereIsNoMore) {
    show({numbered(20)});
    TableView& t = *screen->table;
    int loads = 0;
    t.setRefreshFooter(RefreshFooter::withAction([&] {
        ++loads;
        screen->data[0].push_back("more " + std::to_string(loads));
        t.reloadData();
        if (loads == 2) {
            t.refreshFooter()->endRefreshingWithNoMoreData();
        } else {
            t.refreshFooter()->endRefreshing();
        }
    }));
    EXPECT_TRUE(driver.pullUpToLoadMore(&t));
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(driver.find("more 1"));
    EXPECT_TRUE(driver.pullUpToLoadMore(&t));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(t.refreshFooter()->state(), RefreshState::NoMoreData);
    EXPECT_TRUE(driver.find("没有更多了"));
    EXPECT_TRUE(driver.pullUpToLoadMore(&t));
    EXPECT_EQ(loads, 2);
    t.refreshFooter()->resetNoMoreData();
    EXPECT_TRUE(driver.pullUpToLoadMore(&t));
    EXPECT_EQ(loads, 3);
    // A pull that does not reach past the end loads nothing.
    t.refreshFooter()->resetNoMoreData();
    EXPECT_TRUE(driver.drag(&t, {0, 100}));
    EXPECT_EQ(loads, 3);
}

}  // namespace
}  // namespace platform::uitest
