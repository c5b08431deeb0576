// The album tab, its cells and headers, the record loader and the photo pager against
// records saved in the store and pictures kept in the photo album's folder: paging by five,
// filters, the empty album, opening a picture or a clip, delete mode, the collapsing
// header, and the pager's ring, deletion and sharing.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <filesystem>
#include <set>
#include <string>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/album/ov_assets_library.h"
#include "app/album/ov_pic_view_controller.h"
#include "app/album/ov_pub_camera_view_controller.h"
#include "app/album/ov_user_data_loader.h"
#include "app/album/ov_user_data_views.h"
#include "app/store/ov_album_files.h"
#include "app/foundation/ov_app_kits.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_system_tool.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/movie_player.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/refresh.h"
#include "media_fixtures.h"
#include "recorded_clip.h"
#include "tests/album-screens/album_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/store/store_test_util.h"
#include "tests/support/damaged_page.h"
#include "tests/support/set_aside.h"
#include "tests/ui/drawn_inside.h"

namespace {

namespace fs = std::filesystem;

// The process time zone set for a scope, and the one before put back.
class ZoneFixture {
  public:
    explicit ZoneFixture(const char* zone) {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneFixture() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};
using albumtest::AlbumTest;
using platform::IndexPath;
using Groups = OVUserDataLoader::Groups;

constexpr int kPicture = OVUserDataModel::kSnapshot;
constexpr int kClip = OVUserDataModel::kClip;

class AlbumTabTest : public AlbumTest {
  protected:
    void SetUp() override {
        AlbumTest::SetUp();
        ALAssetsLibrary::setAccessDenied(false);
        OVPicViewController::recordedShareSheets().clear();
        OVPicViewController::setShareSheetOpener({});
    }
    void TearDown() override {
        OVPubCameraViewController::setMoviePlayerOpener({});
        OVPicViewController::recordedShareSheets().clear();
        ALAssetsLibrary::setAccessDenied(false);
        tab_.reset();
        AlbumTest::TearDown();
    }

    // A saved picture or clip of the signed-in user, with its file in the album folder
    // unless told otherwise; titled "<kind> <n>".
    int64_t save(int type, bool withFile = true) {
        const int n = ++saved_;
        const std::string name = std::to_string(n) + (type == kClip ? ".mp4" : ".jpg");
        const fs::path folder = platform::AppHome::root() / "Media" / "TesselOkavo";
        fs::create_directories(folder);
        if (withFile) {
            auto picture =
                platform::Image::filled({64, 36}, platform::Color::rgb255(20 * n % 255, 90, 160));
            const auto bytes =
                type == kClip ? std::vector<uint8_t>{0, 0, 0, 24} : picture->encodeJpeg();
            EXPECT_TRUE(platform::writeFileAtomically(folder / name, bytes));
        }
        auto model = OVUserDataModel::initWithDataType(
            type, std::string(pathstest::kOnline),
            (type == kClip ? "clip " : "pic ") + std::to_string(n));
        model->setFilePath("assets-library://asset/TesselOkavo/" + name);
        EXPECT_TRUE(OVSystemTool::saveUserDataWithDataModel(model));
        drain();
        // One second apart, so that newest first is one order.
        clock().setNow(clock().now() + 1);
        return n;
    }
    // The next records are saved a day later.
    void nextDay() { clock().setNow(clock().now() + 86400); }
    int64_t stored() {
        auto counts = OVDBTool::countMediaFile().valueOr({});
        return counts["photoCount"].integerValue() + counts["videoCount"].integerValue();
    }

    // One page from the loader, with what its callbacks did.
    struct Page {
        int successes = 0, failures = 0;
        Groups groups;
        std::string error;
    };
    Page loadPage(int type, int pageNum, int pageSize) {
        auto page = std::make_shared<Page>();
        OVUserDataLoader::getLocalDataArrayWithDataType(
            type, pageNum, pageSize,
            [page](const Groups& g) {
                ++page->successes;
                page->groups = g;
            },
            [page](const std::string& e) {
                ++page->failures;
                page->error = e;
            });
        runUntil([&] { return page->successes + page->failures > 0; });
        // A second callback would show up here.
        for (int i = 0; i < 3; ++i) runUntil([] { return false; }, 0.02);
        return *page;
    }
    static std::vector<std::string> titles(const Groups& groups) {
        std::vector<std::string> out;
        for (const auto& g : groups)
            for (const auto& r : g) out.push_back(r->title().value_or(""));
        return out;
    }

    // The tab in the first place of a tab bar, shown and loaded.
    std::shared_ptr<OVPubCameraViewController> openTab() {
        tab_ = OVPubCameraViewController::init();
        showTabs(tab_);
        EXPECT_TRUE(loaded());
        return tab_;
    }
    bool loaded() {
        return runUntil([&] {
            driver.layout();
            auto* header = tab_->tableView()->refreshHeader();
            auto* footer = tab_->tableView()->refreshFooter();
            return tab_->dataArray() && !header->isRefreshing() && !footer->isRefreshing();
        });
    }
    std::vector<std::string> shown() { return titles(tab_->dataArray().value_or(Groups{})); }
    OVUserDataCell* cell(IndexPath path) {
        auto* table = tab_->tableView();
        driver.layout();
        // Scrolling may fold the header up; rows in view are taken as they are.
        if (!table->cellForRow(path)) {
            table->scrollToRow(path, platform::TableViewScrollPosition::Top, false);
            driver.layout();
        }
        return dynamic_cast<OVUserDataCell*>(table->cellForRow(path));
    }

    std::shared_ptr<OVPubCameraViewController> tab_;
    int saved_ = 0;
};

// ---- record loader

TEST_F(AlbumTabTest, TheLoaderGroupsByDayAndForgetsRecordsWhosePictureLeftTheLibrary) {
    // Nothing stored: an empty page at once, without asking the library.
    const long lookups = ALAssetsLibrary::lookups();
    int calls = 0;
    OVUserDataLoader::getLocalDataArrayWithDataType(
        2, 0, 5, [&](const Groups& g) { calls += g.empty() ? 1 : 100; },
        [&](auto&&) { calls += 1000; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ALAssetsLibrary::lookups(), lookups);

    save(kPicture);
    save(kClip);
    nextDay();
    save(kPicture);
    save(kPicture, false);  // its picture is not in the library
    save(kClip);
    EXPECT_EQ(stored(), 5);
    auto page = loadPage(2, 0, 10);
    EXPECT_EQ(page.successes, 1);
    EXPECT_EQ(page.failures, 0);
    ASSERT_EQ(page.groups.size(), 2u);
    EXPECT_EQ(titles({page.groups[0]}), (std::vector<std::string>{"clip 5", "pic 3"}));
    EXPECT_EQ(titles({page.groups[1]}), (std::vector<std::string>{"clip 2", "pic 1"}));
    EXPECT_EQ(page.groups[1][0]->createDate(), "2015-06-01");
    EXPECT_FALSE(page.groups[0][0]->snCode());
    ASSERT_TRUE(runUntil([&] { return stored() == 4; })) << "the missing record is removed";

    // Types and pages.
    struct Case {
        int type, pageNum, pageSize;
        std::vector<std::string> titles;
    } cases[] = {
        {0, 0, 10, {"pic 3", "pic 1"}},
        {1, 0, 10, {"clip 5", "clip 2"}},
        {2, 1, 3, {"pic 1"}},
        {7, 0, 10, {}},
        {2, 0, 2147483647, {"clip 5", "pic 3", "clip 2", "pic 1"}},
        // The start is counted in 64 bits, past every record rather than wrapped.
        {2, 2, 2147483647, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.pageNum << " " << c.pageSize);
        auto p = loadPage(c.type, c.pageNum, c.pageSize);
        EXPECT_EQ(p.successes, 1);
        EXPECT_EQ(titles(p.groups), c.titles);
    }

    // A size of zero or less is an empty page at once, whatever is stored.
    for (int size : {0, -1}) {
        SCOPED_TRACE(size);
        const long before = ALAssetsLibrary::lookups();
        int answers = 0;
        OVUserDataLoader::getLocalDataArrayWithDataType(
            2, 0, size, [&](const Groups& g) { answers += g.empty() ? 1 : 100; },
            [&](auto&&) { answers += 1000; });
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(ALAssetsLibrary::lookups(), before);
    }

    // Access denied: one failure for the whole page, nothing delivered, nothing deleted.
    save(kPicture, false);
    ALAssetsLibrary::setAccessDenied(true);
    auto denied = loadPage(2, 0, 10);
    EXPECT_EQ(denied.successes, 0);
    EXPECT_EQ(denied.failures, 1);
    EXPECT_EQ(denied.error, ALAssetsLibrary::kDeniedText);
    EXPECT_EQ(stored(), 5);
}

TEST_F(AlbumTabTest, AssetAddressesNeverNameAFileOutsideTheAlbumFolder) {
    EXPECT_TRUE(ALAssetsLibrary::fileForURL("assets-library://asset/TesselOkavo/1.jpg"));
    for (const char* url : {"assets-library://asset/TesselOkavo/../../okavo.sqlite",
                            "assets-library://asset/../Documents/log.txt",
                            "assets-library://asset/TesselOkavo/a/b.jpg",
                            "assets-library://asset/1", "file:///etc/passwd", ""}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(ALAssetsLibrary::fileForURL(url));
    }
}

// ---- album tab

TEST_F(AlbumTabTest, TheTabShowsFiveRecordsAndEachPullUpFiveMoreUntilTheLastPage) {
    for (int i = 0; i < 11; ++i) save(i % 3 == 1 ? kClip : kPicture);
    auto tab = openTab();
    auto* table = tab->tableView();
    EXPECT_EQ(tab->title(), "保存的截屏");
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    EXPECT_EQ(shown().size(), 5u);
    EXPECT_EQ(shown().front(), "clip 11");
    EXPECT_EQ(tab->topView()->outlets().totalLabel->text(), "11");
    EXPECT_EQ(tab->topView()->outlets().timeLabel->text(), "1");
    ASSERT_EQ(table->numberOfSections(), 1);
    EXPECT_DOUBLE_EQ(table->rectForHeader(0).height(), 40);
    EXPECT_DOUBLE_EQ(table->rectForRow({0, 0}).height(),
                     platform::Screen::bounds().width() * 135 / 320);
    auto* section = dynamic_cast<OVUserDataSection*>(table->headerView(0));
    ASSERT_TRUE(section);
    EXPECT_EQ(section->time(), "06月01日");
    EXPECT_TRUE(section->outlets().lineView->isHidden());

    // A cell: title, the clip's marks, then its thumbnail and time from the library.
    auto* clip = cell({0, 0});
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->outlets().titleLabel->text(), "clip 11");
    EXPECT_FALSE(clip->outlets().videoTagView->isHidden());
    EXPECT_TRUE(clip->outlets().shadowImageView->isHidden());
    EXPECT_EQ(clip->outlets().deleteButton->image(platform::ControlStateNormal),
              platform::Image::named("local_video_icon"));
    auto* photo = cell({0, 1});
    ASSERT_TRUE(photo);
    ASSERT_TRUE(runUntil([&] { return !photo->outlets().dateLabel->text().empty(); }));
    EXPECT_NE(photo->dataImageView()->image(), platform::Image::named("local_pic_holder"));
    EXPECT_EQ(photo->outlets().dateLabel->text().size(), 5u) << "HH:mm";
    table->setContentOffset({0, 0});
    picture("AlbumTab");

    const std::pair<size_t, bool> pulls[] = {{10, false}, {11, true}, {11, true}};
    for (const auto& [count, lastPage] : pulls) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(driver.pullUpToLoadMore(table));
        ASSERT_TRUE(loaded());
        EXPECT_EQ(shown().size(), count);
        EXPECT_EQ(driver.currentToast() == OVPubCameraViewController::kLastPageText, lastPage);
        advance(2.1);
        drain();
    }
    EXPECT_EQ(tab->currentPage(), 4);
    table->setContentOffset({0, 0});
    ASSERT_TRUE(driver.pullToRefresh(table));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(shown().size(), 5u);
    EXPECT_EQ(tab->currentPage(), 1);

    // A record saved meanwhile (its notice) reloads the list and the total.
    save(kPicture);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(runUntil([&] { return tab->topView()->outlets().totalLabel->text() == "12"; }));
    EXPECT_EQ(shown().front(), "pic 12");
}

// Loads whose answers were overtaken by a newer load still end the trigger that started
// them, so neither the pull-up nor the pull-down is left spinning.
TEST_F(AlbumTabTest, AnOvertakenLoadStillEndsItsTrigger) {
    for (int i = 0; i < 12; ++i) save(kPicture);
    save(kClip);
    auto tab = openTab();
    auto* table = tab->tableView();
    auto* header = table->refreshHeader();
    auto* footer = table->refreshFooter();
    ASSERT_EQ(shown().size(), 5u);

    // A pull-up whose answer is still out when the filter changes.
    footer->beginRefreshing();
    tab->refreshLoaclDataWithDataType(kPicture);
    ASSERT_TRUE(header->isRefreshing());
    // Both answers come back (through the loader's queues); both triggers end.
    ASSERT_TRUE(loaded());
    EXPECT_EQ(shown().size(), 5u);
    EXPECT_EQ(shown().front(), "pic 12");
    ASSERT_TRUE(driver.pullUpToLoadMore(table));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(shown().size(), 10u);

    // A pull-down overtaken by a pull-up.
    table->setContentOffset({0, 0});
    header->beginRefreshing();
    footer->beginRefreshing();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(driver.selectRow(table, {0, 0}));
    driver.settle();
    auto pager = std::dynamic_pointer_cast<OVPicViewController>(tabs_->presentedViewController());
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->selectedIndex(), 0);
}

// A record whose file left the album is neither shown nor counted in the header.
TEST_F(AlbumTabTest, TheHeaderCountsOnlyRecordsWhoseFileIsThere) {
    save(kPicture);
    const int64_t gone = save(kClip);
    save(kPicture);
    fs::remove(platform::AppHome::root() / "Media" / "TesselOkavo" /
               (std::to_string(gone) + ".mp4"));
    auto tab = openTab();
    EXPECT_EQ(shown(), (std::vector<std::string>{"pic 3", "pic 1"}));
    ASSERT_TRUE(runUntil([&] {
        driver.layout();
        return tab->topView()->outlets().totalLabel->text() == "2";
    })) << tab->topView()->outlets().totalLabel->text();
}

// Files gone beyond the first page: the header counts the files of the whole album at
// once, not only those of the page loaded, and again after a deletion.
TEST_F(AlbumTabTest, TheHeaderCountsFilesMissingBeyondTheFirstPage) {
    for (int i = 0; i < 12; ++i) save(i % 3 == 1 ? kClip : kPicture);
    // The four oldest, which the first page does not reach.
    for (int n = 1; n <= 4; ++n)
        for (const char* extension : {".jpg", ".mp4"})
            fs::remove(OVAlbumFiles::folder() / (std::to_string(n) + extension));
    auto tab = openTab();
    auto* top = tab->topView();
    EXPECT_EQ(shown().size(), 5u);
    EXPECT_EQ(top->outlets().totalLabel->text(), "8");
    EXPECT_EQ(stored(), 12) << "records beyond the page are forgotten only when loaded";

    ASSERT_TRUE(driver.tap(top->outlets().transhButton.get()));
    auto* row = cell({0, 0});
    ASSERT_TRUE(row);
    ASSERT_TRUE(driver.tap(row->outlets().deleteButton.get()));
    ASSERT_TRUE(driver.tap(tab->deleteButton()));
    ASSERT_TRUE(runUntil([&] { return !top->deleting(); }));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(top->outlets().totalLabel->text(), "7");

    // Pulled up to the missing ones, the list shows what the header counted.
    EXPECT_EQ(shown().size(), 5u);
    ASSERT_TRUE(driver.pullUpToLoadMore(tab->tableView()));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(shown().size(), 7u);
    EXPECT_EQ(top->outlets().totalLabel->text(), "7");
}

// Records the person deleted, in delete mode and in the pager, stay deleted when a damaged
// page of the album's table is repaired; their files stay in the album, and the records
// lost with the page come back from theirs.
TEST_F(AlbumTabTest, ADeletedRecordStaysDeletedThroughARepair) {
    constexpr int kSaved = 120;
    for (int i = 0; i < kSaved; ++i) save(kPicture);
    auto tab = openTab();
    auto* top = tab->topView();
    auto* table = tab->tableView();
    ASSERT_EQ(shown().front(), "pic 120");
    ASSERT_TRUE(driver.tap(top->outlets().transhButton.get()));
    for (IndexPath p : {IndexPath{0, 0}, IndexPath{0, 1}}) {
        auto* c = cell(p);
        ASSERT_TRUE(c);
        ASSERT_TRUE(driver.tap(c->outlets().deleteButton.get()));
    }
    ASSERT_TRUE(driver.tap(tab->deleteButton()));
    ASSERT_TRUE(runUntil([&] { return !top->deleting(); }));
    ASSERT_TRUE(loaded());
    ASSERT_EQ(shown().front(), "pic 118");
    table->setContentOffset({0, 0});
    ASSERT_TRUE(driver.selectRow(table, {0, 0}));
    driver.settle();
    auto pager = std::dynamic_pointer_cast<OVPicViewController>(tabs_->presentedViewController());
    ASSERT_TRUE(pager);
    ASSERT_TRUE(runUntil([&] { return pager->outlets().titleLabel->text() == "pic 118"; }));
    ASSERT_TRUE(driver.tap(pager->outlets().deleteButton.get()));
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    ASSERT_TRUE(driver.tap(pager->outlets().backButton.get()));
    driver.settle();
    ASSERT_TRUE(loaded());
    ASSERT_EQ(stored(), kSaved - 3);

    // A page of the album's table goes bad under the open tab. The next pull meets it: the
    // store is repaired before that read fails, and the tab reads the repaired store at once.
    OVDBTool::resetForTesting();
    testsupport::StoreFile file(OVDBTool::databasePath());
    const auto leaves = file.leaves("mediaFile");
    ASSERT_GE(leaves.size(), 3u);
    ASSERT_TRUE(file.overwrite(leaves[leaves.size() / 2]));
    table->setContentOffset({0, 0});
    ASSERT_TRUE(driver.pullToRefresh(table));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u);
    EXPECT_NE(driver.currentToast(), OVUserDataLoader::kReadFailedText);
    ASSERT_TRUE(runUntil([&] {
        driver.layout();
        return top->outlets().totalLabel->text() == std::to_string(kSaved - 3);
    })) << top->outlets().totalLabel->text();
    EXPECT_EQ(stored(), kSaved - 3);
    std::set<std::string> paths;
    for (const auto& r : OVDBTool::findMediaFileListWithUserName(
                             OVUserInfo::sharedUser().signedUpName(), 2, 0, 1000)
                             .valueOr({}))
        paths.insert(r->filePath().value_or(""));
    for (int n : {118, 119, 120}) {
        SCOPED_TRACE(n);
        const std::string name = std::to_string(n) + ".jpg";
        EXPECT_FALSE(paths.count(OVAlbumFiles::address(name)));
        EXPECT_TRUE(fs::exists(OVAlbumFiles::folder() / name)) << "deleting keeps the file";
    }
}

TEST_F(AlbumTabTest, AnEmptyAlbumShowsOnePlaceholderRowOnlyForAllKinds) {
    auto tab = openTab();
    auto* table = tab->tableView();
    ASSERT_EQ(table->numberOfSections(), 1);
    ASSERT_EQ(table->numberOfRows(0), 1);
    EXPECT_DOUBLE_EQ(table->rectForRow({0, 0}).height(),
                     platform::Screen::bounds().width() * 380 / 320);
    EXPECT_DOUBLE_EQ(table->rectForHeader(0).height(), 0);
    EXPECT_FALSE(table->tapRow({0, 0}));
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);
    picture("EmptyAlbum");

    // A pull-up on the empty list says nothing.
    ASSERT_TRUE(driver.pullUpToLoadMore(table));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(driver.currentToast(), "");

    // Pictures only: no rows at all. Menu tags outside the three choose all kinds.
    const auto& menu = tab->topView()->outlets().menuButtonArray;
    ASSERT_TRUE(driver.tap(menu[1].get()));
    EXPECT_EQ(tab->dataType(), kPicture);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(table->numberOfSections(), 0);
    struct Case {
        int tag, type;
    } tags[] = {{2, kClip}, {5, 2}, {-1, 2}, {1, kPicture}, {0, 2}};
    for (const auto& c : tags) {
        platform::Button probe;
        probe.setTag(c.tag);
        tab->topView()->menuButtonPressed(probe);
        EXPECT_EQ(tab->dataType(), c.type) << c.tag;
        ASSERT_TRUE(loaded());
    }
    // The filter in force again starts nothing.
    tab->refreshLoaclDataWithDataType(2);
    EXPECT_FALSE(table->refreshHeader()->isRefreshing());
}

// The store found unreadable at launch (not a database, cut short, a folder in its place)
// or by the album's first read (a damaged table page): it is kept aside under another name, and a
// new store takes the pictures saved from then on, which the tab shows, also after the next launch;
// the pictures saved before are found again from the album's files.
TEST_F(AlbumTabTest, AnUnreadableStoreIsSetAsideAndANewOneKeepsWhatIsSaved) {
    const fs::path store = OVDBTool::databasePath();
    struct Damage {
        const char* name;
        std::function<void()> make;
    };
    const Damage damages[] = {
        {"random bytes",
         [&] {
             std::string bytes(8192, '\0');
             for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
             ASSERT_TRUE(platform::writeFileAtomically(store, bytes));
         }},
        {"cut short",
         [&] {
             auto bytes = platform::readFileBytes(store);
             ASSERT_TRUE(bytes && bytes->size() > 4096);
             bytes->resize(bytes->size() / 2);
             ASSERT_TRUE(platform::writeFileAtomically(store, *bytes));
         }},
        {"a folder",
         [&] {
             fs::remove(store);
             fs::create_directories(store / "inside");
         }},
        // A sound header and schema: the start finds nothing, the album's first read does.
        {"the album table's page",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_stmt* s = nullptr;
             int64_t root = 0;
             sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
             sqlite3_prepare_v2(db, "select rootpage from sqlite_master where name = 'mediaFile'",
                                -1, &s, nullptr);
             if (sqlite3_step(s) == SQLITE_ROW) root = sqlite3_column_int64(s, 0);
             sqlite3_finalize(s);
             sqlite3_close(db);
             auto bytes = platform::readFileBytes(store);
             ASSERT_TRUE(root > 1 && bytes && bytes->size() >= size_t(root) * 4096);
             std::fill(bytes->begin() + (root - 1) * 4096, bytes->begin() + root * 4096, 0x5a);
             ASSERT_TRUE(platform::writeFileAtomically(store, *bytes));
         }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        save(kPicture);
        // The app ends, with the count its last reload started off the main thread; its
        // store is damaged before the next launch.
        ASSERT_TRUE(platform::globalQueue().waitIdle(30));
        drain();
        OVDBTool::resetForTesting();
        damage.make();
        if (HasFatalFailure()) return;
        const size_t before = testsupport::setAsideCopies(store).size();

        tab_ = OVPubCameraViewController::init();
        showTabs(tab_);
        auto tab = tab_;
        // Whether the album's first read fails or the start already replaced the store, a
        // reload shows the album whole.
        ASSERT_TRUE(runUntil([&] { return !tab->tableView()->refreshHeader()->isRefreshing(); }));
        const int64_t n = save(kPicture);
        tab->refreshLoaclDataWithDataType(2);
        ASSERT_TRUE(loaded());
        ASSERT_TRUE(runUntil([&] {
            driver.layout();
            return tab->topView()->outlets().totalLabel->text() == std::to_string(saved_);
        })) << tab->topView()->outlets().totalLabel->text();
        std::vector<std::string> listed;
        for (const auto& r : OVDBTool::findMediaFileListWithUserName(
                                 OVUserInfo::sharedUser().signedUpName(), 2, 0, 100)
                                 .valueOr({}))
            listed.push_back(r->title().value_or(""));
        EXPECT_NE(std::find(listed.begin(), listed.end(), "pic " + std::to_string(n)),
                  listed.end());

        // Kept for a person to look at, beside the new store.
        EXPECT_EQ(testsupport::setAsideCopies(store).size(), before + 1);
        EXPECT_TRUE(fs::is_regular_file(store));
        EXPECT_TRUE(
            consoleCapture().contains("数据库无法读取，已改名为 " + store.string() + ".damaged-"));

        // The next launch finds the new store sound.
        tab_.reset();
        OVDBTool::resetForTesting();
        EXPECT_EQ(stored(), saved_);
        EXPECT_EQ(OVDBTool::findMediaFileListWithUserName(OVUserInfo::sharedUser().signedUpName(),
                                                          2, 0, 100)
                      .valueOr({})
                      .size(),
                  size_t(saved_));
    }
}

// One overwritten page of the album's table, met by the tab's first visit: the store is
// repaired before that read fails, and the tab reads again at once. It shows the album as
// the repair left it, the pictures of the lost page found from their files, and no failure.
TEST_F(AlbumTabTest, ADamagedAlbumPageMetByTheTabsFirstVisitShowsTheRepairedAlbum) {
    constexpr int kSaved = 120;
    for (int i = 0; i < kSaved; ++i) save(i % 4 == 0 ? kClip : kPicture);
    OVDBTool::resetForTesting();
    testsupport::StoreFile file(OVDBTool::databasePath());
    const auto leaves = file.leaves("mediaFile");
    ASSERT_GE(leaves.size(), 3u);
    ASSERT_TRUE(file.overwrite(leaves[leaves.size() / 2]));

    openTab();
    EXPECT_EQ(testsupport::setAsideCopies(OVDBTool::databasePath()).size(), 1u)
        << "the tab met the damage";
    EXPECT_NE(driver.currentToast(), OVUserDataLoader::kReadFailedText);
    ASSERT_TRUE(runUntil([&] {
        driver.layout();
        return tab_->topView()->outlets().totalLabel->text() == std::to_string(kSaved);
    })) << tab_->topView()->outlets().totalLabel->text();
    EXPECT_EQ(shown().size(), size_t(OVPubCameraViewController::kPageSize));
    EXPECT_EQ(stored(), kSaved);
}

// While the store cannot answer at all (another connection holds it), the tab says it could
// not read the album, and shows neither a count nor the "nothing saved" row. A repair made
// elsewhere once the store is free again loads the tab, without a pull.
TEST_F(AlbumTabTest, AnAlbumTheStoreCouldNotReadSaysSoAndLoadsOnceARepairIsDone) {
    constexpr int kSaved = 12;
    for (int i = 0; i < kSaved; ++i) save(kPicture);
    {
        storetest::RawDb other(OVDBTool::databasePath());
        ASSERT_TRUE(other.exec("begin exclusive"));
        tab_ = OVPubCameraViewController::init();
        showTabs(tab_);
        auto* table = tab_->tableView();
        ASSERT_TRUE(runUntil([&] {
            driver.layout();
            return !table->refreshHeader()->isRefreshing();
        }));
        EXPECT_EQ(driver.currentToast(), OVUserDataLoader::kReadFailedText);
        EXPECT_EQ(driver.find("还没有保存的截屏和录像"), nullptr);
        EXPECT_EQ(table->numberOfSections(), 0);
        EXPECT_EQ(tab_->topView()->outlets().totalLabel->text(), "--");
        picture("AlbumReadFailed");
        ASSERT_TRUE(other.exec("rollback"));
    }

    // The account table goes bad, and another screen's read meets it: the repair loses that
    // row, which it tells.
    OVDBTool::resetForTesting();
    {
        testsupport::StoreFile file(OVDBTool::databasePath());
        const auto leaves = file.leaves("userInfo");
        ASSERT_FALSE(leaves.empty());
        ASSERT_TRUE(file.overwrite(leaves.front()));
    }
    EXPECT_TRUE(OVDBTool::findUserList().failed());
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(runUntil([&] {
        driver.layout();
        return tab_->topView()->outlets().totalLabel->text() == std::to_string(kSaved);
    })) << tab_->topView()->outlets().totalLabel->text();
    EXPECT_EQ(shown().size(), size_t(OVPubCameraViewController::kPageSize));
}

// A clip saved as the live view saves one (the recorder's file into the album, then its
// record): its row shows the clip's first picture, and its time is when the library saved
// it, also after the file was touched.
// A copy into the album that the disk cuts short (here: the file size this process may
// write) is reported and leaves no broken clip behind.
TEST_F(AlbumTabTest, ACopyCutShortLeavesNothingInTheAlbum) {
    const fs::path recorded = home() / "long.mp4";
    ASSERT_TRUE(mp4test::recordClip(recorded, 50));
    const auto size = fs::file_size(recorded);
    ASSERT_GT(size, 8192u);
    std::optional<bool> added;
    {
        testsupport::FileSizeLimit limit(size / 2);
        PhotoAlbumKit::shared().addAssetToAlbum(recorded.string(), "TesselOkavo",
                                                [&](bool ok) { added = ok; });
    }
    ASSERT_TRUE(runUntil([&] { return added.has_value(); }));
    EXPECT_FALSE(*added);
    EXPECT_FALSE(fs::exists(platform::AppHome::root() / "Media" / "TesselOkavo" / "long.mp4"));
    EXPECT_TRUE(fs::exists(recorded));
}

// A saved picture keeps the camera's title, which any client could set at the service: in
// the album it stays on one line inside its row's label, never over the next row.
TEST_F(AlbumTabTest, ASavedTitleStaysOnOneLineInsideItsLabel) {
    save(kPicture);
    save(kPicture);
    openTab();
    const auto record = tab_->dataArray().value_or(Groups{}).at(0).at(0);
    platform::Rect frame;  // the first row's title, on the screen
    auto shown = [&](const std::string& title) {
        record->setTitle(title);
        tab_->tableView()->reloadData();
        OVUserDataCell* row = nullptr;
        // Both rows' pictures in place: nothing but the title differs between pictures.
        EXPECT_TRUE(runUntil([&] {
            row = cell({0, 0});
            auto* next = cell({0, 1});
            auto done = [](OVUserDataCell* c) {
                const auto picture = c ? c->dataImageView()->image() : nullptr;
                return picture && !picture->isPlaceholder();
            };
            return done(row) && done(next);
        }));
        driver.settle();
        const auto& label = *row->outlets().titleLabel;
        EXPECT_EQ(label.text(), title);
        frame = label.convertRect(label.bounds(), nullptr);
        return platform::renderScreen();
    };
    platform::uitest::expectOddTitlesInside(shown, frame);
    picture("OddTitles");
}

TEST_F(AlbumTabTest, AClipRowShowsItsFirstPictureAndTheTimeItWasSaved) {
    const fs::path recorded = home() / "recorded.mp4";
    ASSERT_TRUE(mp4test::recordClip(recorded, 50));
    const double savedAt = platform::wallNow();
    bool added = false;
    PhotoAlbumKit::shared().addAssetToAlbum(recorded.string(), "TesselOkavo",
                                            [&](bool ok) { added = ok; });
    ASSERT_TRUE(runUntil([&] { return added; }));
    const std::string url = "assets-library://asset/TesselOkavo/recorded.mp4";
    auto model = OVUserDataModel::initWithDataType(kClip, std::string(pathstest::kOnline), "clip");
    model->setFilePath(url);
    ASSERT_TRUE(OVSystemTool::saveUserDataWithDataModel(model));
    drain();
    const fs::path file = platform::AppHome::root() / "Media" / "TesselOkavo" / "recorded.mp4";
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0) << "touch";
    clock().setNow(clock().now() + 7 * 3600 + 17 * 60);

    auto tab = openTab();
    auto* row = cell({0, 0});
    ASSERT_TRUE(row);
    ASSERT_TRUE(runUntil([&] { return !row->outlets().dateLabel->text().empty(); }));
    EXPECT_EQ(row->outlets().dateLabel->text(), platform::formatDate(savedAt, "HH:mm"));
    std::optional<double> date;
    ALAssetsLibrary().assetForURL(
        url, [&](std::shared_ptr<ALAsset> asset) { date = asset ? asset->creationDate() : -1; },
        {});
    ASSERT_TRUE(runUntil([&] { return date.has_value(); }));
    EXPECT_DOUBLE_EQ(*date, savedAt);

    // The clip's first picture as the ffmpeg tool decodes it, at the thumbnail's size.
    auto thumbnail = row->dataImageView()->image();
    ASSERT_TRUE(thumbnail);
    EXPECT_NE(thumbnail, platform::Image::named("local_video_holder"));
    auto first = platform::Image::fromRgba(320, 240, mediatest::ffmpegRaw(file, 1, "rgba"));
    ASSERT_TRUE(first);
    first = first->scaledTo(thumbnail->pixelWidth(), thumbnail->pixelHeight());
    ASSERT_EQ(thumbnail->pixelWidth(), 160);
    ASSERT_EQ(thumbnail->pixelHeight(), 120);
    double error = 0;
    for (size_t i = 0; i < first->rgba().size(); ++i) {
        if (i % 4 != 3) error += std::abs(int(first->rgba()[i]) - int(thumbnail->rgba()[i]));
    }
    EXPECT_LT(error / (160.0 * 120 * 3), 4.0);
}

TEST_F(AlbumTabTest, APictureOpensThePagerAtItsPlaceAmongThePicturesAndAClipThePlayer) {
    save(kPicture);  // pic 1
    save(kClip);     // clip 2
    nextDay();
    save(kPicture);  // pic 3
    save(kClip);     // clip 4
    save(kPicture);  // pic 5
    std::string played;
    OVPubCameraViewController::setMoviePlayerOpener([&](const std::string& url) {
        played = url;
        return std::make_shared<OVBaseViewController>();
    });
    auto tab = openTab();
    auto* table = tab->tableView();
    ASSERT_EQ(shown(), (std::vector<std::string>{"pic 5", "clip 4", "pic 3", "clip 2", "pic 1"}));
    ASSERT_EQ(table->numberOfSections(), 2);
    table->scrollToRow({1, 0}, platform::TableViewScrollPosition::Top, false);
    driver.layout();
    auto* second = dynamic_cast<OVUserDataSection*>(table->headerView(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->time(), "06月01日");
    EXPECT_FALSE(second->outlets().lineView->isHidden());

    struct Case {
        IndexPath row;
        int64_t index;
        std::string title;
    } pictures[] = {{{0, 0}, 0, "pic 5"}, {{0, 2}, 1, "pic 3"}, {{1, 1}, 2, "pic 1"}};
    for (const auto& c : pictures) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(driver.selectRow(table, c.row));
        driver.settle();
        auto pager =
            std::dynamic_pointer_cast<OVPicViewController>(tabs_->presentedViewController());
        ASSERT_TRUE(pager);
        EXPECT_EQ(pager->selectedIndex(), c.index);
        ASSERT_TRUE(runUntil([&] { return pager->outlets().titleLabel->text() == c.title; }));
        EXPECT_EQ(pager->outlets().pageLabel->text(), std::to_string(c.index + 1) + "/3");
        pager->leftBarButtonPressed();
        driver.settle();
        advance(1);
        drain();
        ASSERT_EQ(tabs_->presentedViewController(), nullptr);
    }
    ASSERT_TRUE(driver.selectRow(table, {1, 0}));
    driver.settle();
    EXPECT_EQ(played, "assets-library://asset/TesselOkavo/2.mp4");
    EXPECT_TRUE(tabs_->presentedViewController());
    tabs_->dismissViewController(false);
    driver.settle();

    // Without an opener, the platform's player on the clip's file, in full-screen style.
    auto movie = std::dynamic_pointer_cast<platform::MoviePlayerViewController>(
        OVPubCameraViewController::defaultMoviePlayer(played));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->moviePlayer().controlStyle(), platform::MovieControlStyle::Fullscreen);
    EXPECT_EQ(movie->moviePlayer().contentURL(),
              "file://" + (platform::AppHome::root() / "Media" / "TesselOkavo" / "2.mp4").string());

    // A tap while the list refreshes opens nothing.
    table->refreshHeader()->beginRefreshing();
    tab->tableViewDidSelectRow(*table, {0, 0});
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);
    ASSERT_TRUE(loaded());
    // Rows the list no longer has are ignored.
    tab->tableViewDidSelectRow(*table, {5, 0});
    tab->tableViewDidSelectRow(*table, {0, 9});
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);
}

TEST_F(AlbumTabTest, DeleteModeMarksRecordsAndDeletesThemTogether) {
    for (int i = 0; i < 7; ++i) save(i % 2 ? kClip : kPicture);
    auto tab = openTab();
    auto* table = tab->tableView();
    auto* top = tab->topView();
    std::vector<bool> reports;
    auto* row = cell({0, 0});
    ASSERT_TRUE(row);
    // Outside delete mode the mark does nothing.
    row->deleteButtonPressed();
    row->setDeleted(true);
    EXPECT_FALSE(row->deleted());
    EXPECT_TRUE(tab->deleteIdArray().empty());

    ASSERT_TRUE(driver.tap(top->outlets().transhButton.get()));
    EXPECT_TRUE(top->deleting());
    EXPECT_TRUE(tab->editing());
    EXPECT_EQ(top->outlets().transhButton->title(platform::ControlStateNormal), "取消");
    ASSERT_TRUE(tab->toolView());
    EXPECT_EQ(tab->toolView()->superview(), tabs_->view()) << "over the tab bar";
    EXPECT_EQ(tab->selectLabel()->attributedText().string(), "共选择 0 张照片、视频");
    EXPECT_FALSE(tab->deleteButton()->isSelected());
    // With nothing marked the delete button does not react.
    EXPECT_FALSE(tab->deleteButton()->isUserInteractionEnabled());
    driver.tap(tab->deleteButton());
    drain();
    EXPECT_TRUE(top->deleting());
    EXPECT_EQ(stored(), 7);
    EXPECT_FALSE(table->tapRow({0, 1})) << "rows are marks now";

    // Mark two, unmark one.
    for (IndexPath p : {IndexPath{0, 0}, IndexPath{0, 1}, IndexPath{0, 0}}) {
        auto* c = cell(p);
        ASSERT_TRUE(c);
        ASSERT_TRUE(driver.tap(c->outlets().deleteButton.get()));
    }
    EXPECT_EQ(tab->deleteIdArray().size(), 1u);
    const auto& text = tab->selectLabel()->attributedText();
    EXPECT_EQ(text.string(), "共选择 1 张照片、视频");
    EXPECT_EQ(text.attributesAt(4).color, platform::Color::rgb255(0, 177, 255));
    EXPECT_TRUE(tab->deleteButton()->isSelected());
    picture("DeleteMode");

    // The mark survives a filter change that hides its record; a clip is marked as well.
    ASSERT_TRUE(driver.tap(top->outlets().menuButtonArray[2].get()));
    ASSERT_TRUE(loaded());
    advance(0.31);  // the menu takes touches again once its marker has moved
    drain();
    auto* marked = cell({0, 1});
    ASSERT_TRUE(marked && marked->dataModel()->dataType() == kClip);
    EXPECT_FALSE(marked->deleted());
    ASSERT_TRUE(cell({0, 0})->deleted()) << "the clip marked before";
    ASSERT_TRUE(driver.tap(marked->outlets().deleteButton.get()));
    EXPECT_EQ(tab->deleteIdArray().size(), 2u);
    ASSERT_TRUE(driver.tap(top->outlets().menuButtonArray[0].get()));
    ASSERT_TRUE(loaded());

    ASSERT_TRUE(driver.tap(tab->deleteButton()));
    ASSERT_TRUE(runUntil([&] { return !top->deleting(); }));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(top->outlets().totalLabel->text(), "5");
    EXPECT_FALSE(tab->editing());
    EXPECT_EQ(tab->toolView()->superview(), nullptr);
    EXPECT_TRUE(tab->deleteIdArray().empty());
    EXPECT_EQ(shown().size(), 5u);
    EXPECT_EQ(top->outlets().transhButton->image(platform::ControlStateNormal),
              platform::Image::named("trash_white"));

    // "取消" leaves delete mode and forgets the marks.
    top->setDeleting(true);
    auto* again = cell({0, 0});
    ASSERT_TRUE(driver.tap(again->outlets().deleteButton.get()));
    top->setDeleting(false);
    EXPECT_TRUE(tab->deleteIdArray().empty());
    EXPECT_EQ(tab->toolView()->superview(), nullptr);
}

// Where the store refuses a deletion, a real refusal, the person reads "删除失败" and the
// album stands as it was: the records listed and counted, delete mode on with the same
// marks. Once writes go through again, the same marks are deleted.
class RefusedDeletion {
  public:
    enum Kind { kDiskFull, kListUnwritable, kStoreUnwritable };
    explicit RefusedDeletion(Kind kind) : kind_(kind) {
        if (kind_ == kListUnwritable) {
            // The list as it stands comes back after.
            const fs::path list = OVAlbumFiles::deletedListPath();
            kept_ = platform::readFile(list);
            std::error_code ec;
            fs::remove(list, ec);
            fs::create_directories(list);
        } else {
            // Nothing may grow past these bytes: the deleted list's note cannot be written
            // at all, or it can and the store's own journal cannot.
            limit_.emplace(kind_ == kDiskFull ? 8 : 1024);
            EXPECT_TRUE(limit_->ok());
        }
    }
    ~RefusedDeletion() { lift(); }
    void lift() {
        limit_.reset();
        if (kind_ != kListUnwritable || lifted_) return;
        lifted_ = true;
        const fs::path list = OVAlbumFiles::deletedListPath();
        std::error_code ec;
        fs::remove_all(list, ec);
        if (kept_) EXPECT_TRUE(platform::writeFileAtomically(list, *kept_));
    }

  private:
    Kind kind_;
    std::optional<std::string> kept_;
    bool lifted_ = false;
    std::optional<testsupport::FileSizeLimit> limit_;
};

TEST_F(AlbumTabTest, ADeletionTheStoreRefusesIsToldAndLeavesTheMarksAndTheModeAsTheyWere) {
    for (int i = 0; i < 7; ++i) save(kPicture);
    auto tab = openTab();
    auto* top = tab->topView();
    const struct {
        const char* what;
        RefusedDeletion::Kind kind;
    } cases[] = {
        {"the disk full", RefusedDeletion::kDiskFull},
        {"a folder where the deleted list goes", RefusedDeletion::kListUnwritable},
        {"the store's file cannot grow", RefusedDeletion::kStoreUnwritable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t before = stored();
        const std::vector<std::string> listed = shown();
        const std::string total = top->outlets().totalLabel->text();
        ASSERT_TRUE(driver.tap(top->outlets().transhButton.get()));
        ASSERT_TRUE(tab->editing());
        for (IndexPath p : {IndexPath{0, 0}, IndexPath{0, 1}}) {
            auto* row = cell(p);
            ASSERT_TRUE(row);
            ASSERT_TRUE(driver.tap(row->outlets().deleteButton.get()));
        }
        const std::vector<int64_t> marks = tab->deleteIdArray();
        ASSERT_EQ(marks.size(), 2u);
        {
            RefusedDeletion refused(c.kind);
            ASSERT_TRUE(driver.tap(tab->deleteButton()));
            ASSERT_TRUE(runUntil(
                [&] { return driver.currentToast() == OVUserDataLoader::kDeleteFailedText; }));
        }
        drain();
        EXPECT_EQ(stored(), before);
        EXPECT_TRUE(top->deleting());
        EXPECT_TRUE(tab->editing());
        EXPECT_EQ(tab->deleteIdArray(), marks);
        EXPECT_EQ(tab->toolView()->superview(), tabs_->view());
        EXPECT_EQ(tab->selectLabel()->attributedText().string(), "共选择 2 张照片、视频");
        EXPECT_TRUE(tab->deleteButton()->isSelected());
        EXPECT_EQ(shown(), listed);
        EXPECT_EQ(top->outlets().totalLabel->text(), total);
        for (IndexPath p : {IndexPath{0, 0}, IndexPath{0, 1}}) EXPECT_TRUE(cell(p)->deleted());
        picture("DeleteModeRefused");

        // The same marks, once the store takes the deletion.
        ASSERT_TRUE(driver.tap(tab->deleteButton()));
        ASSERT_TRUE(runUntil([&] { return !top->deleting(); }));
        ASSERT_TRUE(loaded());
        EXPECT_EQ(stored(), before - 2);
        EXPECT_EQ(top->outlets().totalLabel->text(), std::to_string(before - 2));
        EXPECT_TRUE(tab->deleteIdArray().empty());
        advance(2.1);  // the toast goes by itself
        drain();
    }
}

TEST_F(AlbumTabTest, TheHeaderCollapsesAfterMoreThan44PointsOfScrollAndComesBack) {
    platform::Screen::setProfile({{375, 667}, 2, {750, 1334}, 9.0});
    for (int i = 0; i < 5; ++i) save(kPicture);
    auto tab = openTab();
    auto* table = tab->tableView();
    EXPECT_DOUBLE_EQ(tab->topLayout()->constant(), 200);
    EXPECT_DOUBLE_EQ(tab->topView()->frame().height(), 200);
    table->setContentOffset({0, 0});
    tab->scrollViewDidEndDecelerating(*table);
    table->setContentOffset({0, 44});
    EXPECT_FALSE(tab->topView()->hide());
    table->setContentOffset({0, 45});
    EXPECT_TRUE(tab->topView()->hide());
    EXPECT_DOUBLE_EQ(tab->topLayout()->constant(), 44 + 44 + 20);
    EXPECT_DOUBLE_EQ(tab->topView()->outlets().titleLable->alpha(), 1);
    EXPECT_DOUBLE_EQ(tab->topView()->outlets().contentView->alpha(), 0);
    advance(0.4);
    drain();
    EXPECT_TRUE(tab->topViewHidden());
    EXPECT_DOUBLE_EQ(tab->contentOffY(), 45);
    driver.layout();
    EXPECT_DOUBLE_EQ(table->frame().y(), 108) << "the list follows the header";
    picture("Collapsed");
    table->setContentOffset({0, 1});
    EXPECT_TRUE(tab->topView()->hide()) << "44 points back is not enough";
    table->setContentOffset({0, 0});
    EXPECT_FALSE(tab->topView()->hide());
    EXPECT_DOUBLE_EQ(tab->topLayout()->constant(), 197);
    advance(0.4);
    drain();
    EXPECT_FALSE(tab->topViewHidden());
}

// ---- cells and headers

TEST_F(AlbumTabTest, HeaderPartsReportOnlyChangesAndCountTheDaysFromTheInstallDay) {
    for (double width : {320.0, 375.0}) {
        platform::Screen::setProfile({{width, 568}, 2, {width * 2, 1136}, 9.0});
        auto top = OVUserDataTopView::viewFromXib();
        ASSERT_TRUE(top);
        EXPECT_DOUBLE_EQ(top->frame().height(), width > 320 ? 200 : 197);
    }
    auto top = OVUserDataTopView::viewFromXib();
    std::vector<std::string> reports;
    top->setDeleteBlock([&](bool d) { reports.push_back(d ? "delete" : "cancel"); },
                        [&](int tag) { reports.push_back("menu " + std::to_string(tag)); });
    top->transhButtonPressed();
    top->transhButtonPressed();
    top->setDeleting(false);
    const auto& menu = top->outlets().menuButtonArray;
    top->menuButtonPressed(*menu[0]);  // already chosen
    top->menuButtonPressed(*menu[2]);
    EXPECT_EQ(reports, (std::vector<std::string>{"delete", "cancel", "menu 2"}));
    EXPECT_FALSE(top->isUserInteractionEnabled()) << "until the marker has moved";
    EXPECT_TRUE(menu[2]->isSelected());
    EXPECT_FALSE(menu[0]->isSelected());
    advance(0.31);
    drain();
    EXPECT_TRUE(top->isUserInteractionEnabled());
    EXPECT_DOUBLE_EQ(top->outlets().tagLayout->constant(), menu[2]->frame().x());
    EXPECT_DOUBLE_EQ(top->outlets().lineWidthConstraint->constant(), 0.5);

    // Days: the install day is day 1.
    auto& defaults = platform::UserDefaults::standard();
    const double today = *platform::parseDate("2015-06-01", "yyyy-MM-dd");
    const double noon = today + 12 * 3600;
    EXPECT_EQ(OVUserDataTopView::daysSinceInstall(noon), 1) << "no install day known";
    struct Case {
        double installed;
        int64_t days;
    } days[] = {{today, 1}, {today - 86400, 2}, {today - 30 * 86400, 31}, {today + 86400, 1}};
    for (const auto& c : days) {
        defaults.setDouble(c.installed, "AppInstallDate");
        EXPECT_EQ(OVUserDataTopView::daysSinceInstall(noon), c.days);
    }
    {
        // A spring-forward night between install and now makes that day 23 hours long.
        ZoneFixture berlin("Europe/Berlin");
        const double installed = *platform::parseDate("2015-03-28", "yyyy-MM-dd");
        defaults.setDouble(installed, "AppInstallDate");
        const double springNoon = *platform::parseDate("2015-03-30 12:00", "yyyy-MM-dd HH:mm");
        EXPECT_EQ(OVUserDataTopView::daysSinceInstall(springNoon), 3);
        EXPECT_EQ(OVUserDataTopView::daysSinceInstall(springNoon - 3 * 86400), 1);
    }
    defaults.setDouble(today - 2 * 86400, "AppInstallDate");
    top->updateTime();
    ASSERT_TRUE(runUntil([&] { return top->outlets().timeLabel->text() == "3"; }));

    // Day headers and their texts.
    EXPECT_EQ(OVPubCameraViewController::dayTitle("2015-03-09", noon), "03月09日");
    EXPECT_EQ(OVPubCameraViewController::dayTitle("2014-12-31", noon), "2014-12-31");
    int64_t pressed = -1;
    auto section =
        OVUserDataSection::sectionFromXibAtIndexSection(3, [&](int64_t i) { pressed = i; });
    section->setFirstSection(false);
    section->buttonPressed();
    EXPECT_EQ(pressed, 3);

    // The cell's time font by the label's width; a record of another type gets its title only.
    auto row = OVUserDataCell::cellFromXibWithWithTableView(nullptr);
    for (const auto& [width, size] : {std::pair{39.0, 10.0}, std::pair{40.0, 12.0}}) {
        SCOPED_TRACE(width);
        // The row width whose layout gives the label exactly this width.
        for (double rowWidth = 100; rowWidth < 400; ++rowWidth) {
            row->setFrame({0, 0, rowWidth, 100});
            row->layoutSubviews();
            if (row->outlets().dateLabel->frame().width() == width) break;
        }
        ASSERT_DOUBLE_EQ(row->outlets().dateLabel->frame().width(), width);
        EXPECT_DOUBLE_EQ(row->outlets().dateLabel->font().pointSize, size);
    }
    auto odd = OVUserDataModel::initWithDataType(5, std::string("sn"), std::string("odd"));
    const long lookups = ALAssetsLibrary::lookups();
    ALAssetsLibrary library;
    row->setUserData(odd, false, library);
    EXPECT_EQ(row->outlets().titleLabel->text(), "odd");
    EXPECT_EQ(row->dataImageView()->image(), nullptr);
    EXPECT_EQ(ALAssetsLibrary::lookups(), lookups);
}

// ---- photo pager

class PhotoPagerTest : public AlbumTabTest {
  protected:
    std::shared_ptr<OVPicViewController> present(std::shared_ptr<OVPicViewController> pager) {
        root_ = std::make_shared<OVBaseViewController>();
        showTabs(root_);
        root_->presentViewController(pager, false);
        driver.settle();
        // The page label changes once the photos are there.
        EXPECT_TRUE(runUntil([&] { return label(*pager) != "0/0"; }));
        drain();
        return pager;
    }
    // Pages one step (-1 back, +1 forward, 0 a drag that comes back) and lets the lookup answer.
    void turn(OVPicViewController& pager, int direction) {
        auto* outer = pager.outlets().scrollView.get();
        const double w = outer->frame().width();
        outer->drag({w + direction * w * 0.6, 0}, {direction * w, 0});
        drain();
    }
    std::string label(OVPicViewController& pager) { return pager.outlets().pageLabel->text(); }
    std::string title(OVPicViewController& pager) { return pager.outlets().titleLabel->text(); }
};

TEST_F(PhotoPagerTest, PhotosTurnInARingAndZoomResetsOnEachTurn) {
    save(kPicture);
    save(kClip);  // clips never show in the pager
    auto single = present(OVPicViewController::initWithNibName("OVPicViewController"));
    EXPECT_EQ(label(*single), "1/1");
    EXPECT_EQ(title(*single), "pic 1");
    for (int d : {-1, 1}) {
        turn(*single, d);
        EXPECT_EQ(label(*single), "1/1");
        EXPECT_EQ(title(*single), "pic 1");
    }
    single->dismissViewController(false);
    driver.settle();

    save(kPicture);
    save(kPicture);  // pictures 4, 3, 1, newest first
    auto pager = present(OVPicViewController::initWithImageSelectedAtIndex(0));
    ASSERT_EQ(pager->imageDataArray().size(), 3u);
    ASSERT_TRUE(
        runUntil([&] { return !pager->subTitle().empty() && !pager->nextSubTitle().empty(); }));
    EXPECT_EQ(pager->outlets().subTitleLabel->text().size(), 19u) << "yyyy-MM-dd HH:mm:ss";
    const auto& views = pager->imageViewArray();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_DOUBLE_EQ(views[1]->frame().width(), pager->view()->bounds().width());
    EXPECT_DOUBLE_EQ(views[1]->frame().height(), pager->view()->bounds().width() * 9 / 16);
    auto shownNext = views[2]->image();
    picture("PhotoPager");

    pager->outlets().scrollViewArray[1]->setZoomScale(2);
    EXPECT_EQ(pager->viewForZoomingInScrollView(*pager->outlets().scrollViewArray[1]),
              views[1].get());
    EXPECT_EQ(pager->viewForZoomingInScrollView(*pager->outlets().scrollView), nullptr);
    turn(*pager, 1);
    EXPECT_EQ(label(*pager), "2/3");
    EXPECT_EQ(title(*pager), "pic 3");
    EXPECT_EQ(views[1]->image(), shownNext) << "the neighbour moved, not reloaded";
    for (const auto& page : pager->outlets().scrollViewArray)
        EXPECT_DOUBLE_EQ(page->zoomScale(), 1);
    EXPECT_DOUBLE_EQ(pager->outlets().scrollView->contentOffset().x,
                     pager->outlets().scrollView->frame().width());
    turn(*pager, 1);
    turn(*pager, 1);
    EXPECT_EQ(label(*pager), "1/3") << "forward from the last is the first";
    turn(*pager, -1);
    EXPECT_EQ(label(*pager), "3/3") << "back from the first is the last";
    EXPECT_EQ(title(*pager), "pic 1");
    turn(*pager, 0);
    EXPECT_EQ(label(*pager), "3/3");
}

// Answers that come after a turn go to the page that shows their photo by then.
TEST_F(PhotoPagerTest, AnswersAfterATurnReachThePageShowingTheirPhoto) {
    save(kPicture);
    save(kPicture);
    save(kPicture);  // 3, 2, 1
    // Dates an hour apart, so that each page's date is its own.
    for (int n = 1; n <= 3; ++n)
        fs::last_write_time(
            platform::AppHome::root() / "Media" / "TesselOkavo" / (std::to_string(n) + ".jpg"),
            std::chrono::file_clock::from_sys(std::chrono::system_clock::now() -
                                              std::chrono::hours(n)));
    auto pager = OVPicViewController::initWithImageSelectedAtIndex(0);
    // The list is read while the pager is not yet on screen; its lookups all answer.
    ASSERT_TRUE(runUntil([&] { return pager->imageDataArray().size() == 3; }));
    drain();
    root_ = std::make_shared<OVBaseViewController>();
    showTabs(root_);
    root_->presentViewController(pager, false);
    driver.layout();  // the view loads and asks for its three photos; none has answered
    ASSERT_EQ(pager->imageViewArray().size(), 3u);
    ASSERT_EQ(pager->imageViewArray()[1]->image(), nullptr);
    auto* outer = pager->outlets().scrollView.get();
    const double w = outer->frame().width();
    ASSERT_GT(w, 0);
    outer->drag({w * 1.6, 0}, {w, 0});
    EXPECT_EQ(label(*pager), "2/3");
    drain();

    // Each page against a lookup of its own photo.
    auto expected = [&](size_t index) {
        std::pair<platform::ImagePtr, std::string> out;
        ALAssetsLibrary library;
        bool done = false;
        library.assetForURL(
            pager->imageDataArray()[index]->filePath().value_or(""),
            [&](std::shared_ptr<ALAsset> asset) {
                out = {asset->fullResolutionImage(),
                       platform::formatDate(asset->creationDate(), "yyyy-MM-dd HH:mm:ss")};
                done = true;
            },
            [&](const std::string&) { done = true; });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return out;
    };
    const auto& views = pager->imageViewArray();
    const std::string dates[] = {pager->preSubTitle(), pager->subTitle(), pager->nextSubTitle()};
    for (size_t v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const auto [image, date] = expected(v);  // pages 0, 1, 2 show photos 1, 2, 3
        ASSERT_TRUE(views[v]->image());
        EXPECT_EQ(views[v]->image()->rgba(), image->rgba());
        EXPECT_EQ(dates[v], date);
    }
    EXPECT_EQ(pager->outlets().subTitleLabel->text(), pager->subTitle());
    EXPECT_EQ(title(*pager), "pic 2");

    // A neighbour that cannot be read leaves its page empty, not with the picture moved in.
    ALAssetsLibrary::setAccessDenied(true);
    turn(*pager, 1);
    EXPECT_EQ(label(*pager), "3/3");
    EXPECT_TRUE(views[1]->image());
    EXPECT_EQ(views[2]->image(), nullptr);
    EXPECT_EQ(pager->nextSubTitle(), "");
}

// The pager as a person pages it in the window: the desktop pointer and wheel.
class PointerPagerTest : public PhotoPagerTest {
  protected:
    std::shared_ptr<OVPicViewController> presentThree() {
        save(kPicture);
        save(kPicture);
        save(kPicture);
        auto pager = present(OVPicViewController::initWithImageSelectedAtIndex(0));
        EXPECT_TRUE(runUntil([&] {
            for (const auto& v : pager->imageViewArray())
                if (!v->image()) return false;
            return true;
        }));
        return pager;
    }
    // A point on the shown photo, in the middle of the screen's width (a zoomed photo
    // reaches past the screen).
    platform::Point photo(OVPicViewController& pager) {
        driver.layout();
        auto* image = pager.imageViewArray()[1].get();
        const platform::Rect b = image->bounds();
        return {pager.view()->bounds().width() / 2,
                image->convertPoint({b.midX(), b.midY()}, nullptr).y};
    }
    double width(OVPicViewController& pager) { return pager.view()->bounds().width(); }
    // The pointer pressed at `from`, moved by `by` in ten even steps over `seconds`, and
    // lifted there after resting `rest` seconds (a rested finger throws nothing).
    void drag(platform::Point from, platform::Point by, double seconds, double rest = 0) {
        finger.press(from);
        platform::Point at = from;
        for (int i = 1; i <= 10; ++i) {
            advance(seconds / 10);
            at = {from.x + by.x * i / 10, from.y + by.y * i / 10};
            finger.move(at);
        }
        advance(rest);
        finger.release(at);
        drain();
    }
    platform::PointerFinger finger;
};

TEST_F(PointerPagerTest, ADragOnThePhotoTurnsThePageAndTheLabelAndPhotoFollow) {
    auto pager = presentThree();
    ASSERT_EQ(label(*pager), "1/3");
    const double w = width(*pager);
    const auto& views = pager->imageViewArray();
    const double photoY = photo(*pager).y;
    struct Case {
        const char* what;
        double dx, seconds, rest;
        const char* label;
    };
    const Case cases[] = {
        {"a fast drag to the left: the next photo", -0.6, 0.15, 0, "2/3"},
        {"a slow drag past half the width", -0.6, 2.0, 0, "3/3"},
        {"a short fast flick to the right: the one before", 0.25, 0.1, 0, "2/3"},
        {"a short slow drag comes back", -0.2, 2.0, 0, "2/3"},
        {"a drag of just the width that stops there", 1.0, 1.0, 0.2, "1/3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = label(*pager);
        auto next = views[c.dx < 0 ? 2 : 0]->image();
        auto shown = views[1]->image();
        drag(photo(*pager), {c.dx * w, 0}, c.seconds, c.rest);
        EXPECT_EQ(label(*pager), c.label);
        const bool turned = before != c.label;
        EXPECT_EQ(views[1]->image(), turned ? next : shown) << "the photo follows the label";
        const size_t index = size_t(pager->selectedIndex());
        EXPECT_EQ(title(*pager), pager->imageDataArray()[index]->title().value_or(""));
        EXPECT_DOUBLE_EQ(pager->outlets().scrollView->contentOffset().x, w);
        EXPECT_DOUBLE_EQ(photo(*pager).y, photoY) << "the photo stays where it was shown";
    }
    // An up or down drag has nothing to move.
    drag(photo(*pager), {0, -200}, 0.15);
    EXPECT_EQ(label(*pager), "1/3");
    EXPECT_DOUBLE_EQ(pager->outlets().scrollView->contentOffset().y, 0);
    drag(photo(*pager), {-0.6 * w, 0}, 0.15);
    EXPECT_EQ(label(*pager), "2/3");
    picture("PhotoPagerTurnedByThePointer");
}

TEST_F(PointerPagerTest, ASidewaysWheelTurnsOnePageAGesture) {
    auto pager = presentThree();
    const double w = width(*pager);
    auto next = pager->imageViewArray()[2]->image();
    EXPECT_TRUE(finger.wheel(photo(*pager), {40, 0}));
    drain();
    EXPECT_EQ(label(*pager), "2/3");
    EXPECT_EQ(pager->imageViewArray()[1]->image(), next);
    EXPECT_DOUBLE_EQ(pager->outlets().scrollView->contentOffset().x, w) << "settled on a page";
    // The rest of the same gesture turns nothing more.
    for (int i = 0; i < 8; ++i) {
        advance(0.05);
        EXPECT_FALSE(finger.wheel(photo(*pager), {40, 0}));
    }
    EXPECT_EQ(label(*pager), "2/3");
    advance(1);
    EXPECT_TRUE(finger.wheel(photo(*pager), {-40, 0}));
    drain();
    EXPECT_EQ(label(*pager), "1/3");
    // A small touch of the wheel is not yet a turn; the same gesture going on is.
    advance(1);
    EXPECT_FALSE(finger.wheel(photo(*pager), {-8, 0}));
    EXPECT_EQ(label(*pager), "1/3");
    advance(0.05);
    EXPECT_TRUE(finger.wheel(photo(*pager), {-16, 0}));
    drain();
    EXPECT_EQ(label(*pager), "3/3");
    // The wheel up or down moves nothing here.
    advance(1);
    EXPECT_FALSE(finger.wheel(photo(*pager), {0, 40}));
    EXPECT_EQ(label(*pager), "3/3");
}

TEST_F(PointerPagerTest, AZoomedPhotoPansToItsEdgeThenThePageTurns) {
    auto pager = presentThree();
    const double w = width(*pager);
    auto* page = pager->outlets().scrollViewArray[1].get();
    auto zoomIn = [&] {
        // Two fingers spreading: the pointer pressed with the modifier and moved up.
        const platform::Point at = photo(*pager);
        finger.press(at, true);
        advance(0.1);
        finger.release({at.x, at.y - platform::PointerFinger::kPinchPoints * std::log(2.0)});
        drain();
        ASSERT_NEAR(page->zoomScale(), 2, 1e-9);
        ASSERT_DOUBLE_EQ(page->contentOffset().x, 0);
    };
    zoomIn();
    // Half the width pans the picture, and the page stays.
    drag(photo(*pager), {-w / 2, 0}, 0.5, 0.2);
    EXPECT_NEAR(page->contentOffset().x, w / 2, 1e-6);
    EXPECT_EQ(label(*pager), "1/3");
    // Back the other way it pans back first.
    drag(photo(*pager), {w / 4, 0}, 0.5, 0.2);
    EXPECT_NEAR(page->contentOffset().x, w / 4, 1e-6);
    EXPECT_EQ(label(*pager), "1/3");
    // One drag: on to the picture's edge, then the rest turns the page.
    drag(photo(*pager), {-(0.75 + 0.6) * w, 0}, 0.15);
    EXPECT_EQ(label(*pager), "2/3");
    for (const auto& p : pager->outlets().scrollViewArray) {
        EXPECT_DOUBLE_EQ(p->zoomScale(), 1);
        EXPECT_DOUBLE_EQ(p->contentOffset().x, 0) << "no page left panned";
    }

    // Panned right to the edge in one drag, the next drag turns.
    zoomIn();
    drag(photo(*pager), {-w, 0}, 1.0, 0.2);
    EXPECT_NEAR(page->contentOffset().x, w, 1e-6);
    EXPECT_EQ(label(*pager), "2/3");
    drag(photo(*pager), {-0.6 * w, 0}, 0.15);
    EXPECT_EQ(label(*pager), "3/3");
}

TEST_F(PhotoPagerTest, DeletingRemovesTheRecordAndTheLastDeletionClosesThePager) {
    save(kPicture);
    save(kPicture);
    save(kPicture);  // 3, 2, 1
    std::vector<bool> deleted;
    auto pager = OVPicViewController::initWithImageSelectedAtIndex(2);
    pager->setDeleteBlock([&](bool newest) { deleted.push_back(newest); });
    present(pager);
    EXPECT_EQ(label(*pager), "3/3");

    auto confirm = [&] {
        ASSERT_TRUE(driver.tap(pager->outlets().deleteButton.get()));
        auto alert = driver.topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertMessage(), "删除照片？");
        ASSERT_TRUE(driver.pressAlertButton("确定"));
        drain();
    };
    confirm();  // the last one: the new last shows
    EXPECT_EQ(label(*pager), "2/2");
    EXPECT_EQ(title(*pager), "pic 2");
    turn(*pager, 1);  // to the newest
    EXPECT_EQ(label(*pager), "1/2");
    confirm();
    EXPECT_EQ(deleted, (std::vector<bool>{false, true}));
    EXPECT_EQ(label(*pager), "1/1");
    // Cancel keeps it.
    ASSERT_TRUE(driver.tap(pager->outlets().deleteButton.get()));
    ASSERT_TRUE(driver.pressAlertButton("取消"));
    EXPECT_EQ(stored(), 1);
    confirm();
    EXPECT_EQ(stored(), 0);
    advance(1);
    drain();
    driver.settle();
    EXPECT_EQ(tabs_->presentedViewController(), nullptr);

    // No photos at all: "1/0", and the buttons have nothing to act on.
    auto empty = present(OVPicViewController::initWithNibName("OVPicViewController"));
    ASSERT_TRUE(runUntil([&] { return label(*empty) == "1/0"; }));
    empty->alertViewClickedButtonAtIndex(*std::make_shared<OVAlertView>(), 1);
    empty->shareButtonPressed();
    ASSERT_EQ(OVPicViewController::recordedShareSheets().size(), 1u);
    OVPicViewController::recordedShareSheets()[0](0);
    EXPECT_TRUE(WeChatKit::shared().sentRequests().empty());
}

// The store refuses the deletion: the photo stays, where it was, and nothing is told as
// deleted.
TEST_F(PhotoPagerTest, ADeletionTheStoreRefusesKeepsThePhoto) {
    save(kPicture);
    save(kPicture);
    std::vector<bool> deleted;
    auto pager = OVPicViewController::initWithImageSelectedAtIndex(1);
    pager->setDeleteBlock([&](bool newest) { deleted.push_back(newest); });
    present(pager);
    ASSERT_EQ(label(*pager), "2/2");
    auto confirm = [&] {
        ASSERT_TRUE(driver.tap(pager->outlets().deleteButton.get()));
        ASSERT_TRUE(driver.pressAlertButton("确定"));
        drain();
    };
    {
        RefusedDeletion refused(RefusedDeletion::kListUnwritable);
        confirm();
    }
    EXPECT_EQ(driver.currentToast(), OVUserDataLoader::kDeleteFailedText);
    EXPECT_EQ(label(*pager), "2/2");
    EXPECT_EQ(title(*pager), "pic 1");
    EXPECT_EQ(pager->imageDataArray().size(), 2u);
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(driver.topViewController(), pager.get()) << "still shown";

    advance(2.1);  // the toast, over the buttons, goes by itself
    drain();
    confirm();
    EXPECT_EQ(label(*pager), "1/1");
    EXPECT_EQ(deleted, (std::vector<bool>{false}));
    EXPECT_EQ(stored(), 1);
}

TEST_F(PhotoPagerTest, SharingSendsThePictureToTheChosenWeChatPlace) {
    save(kPicture);
    auto pager = present(OVPicViewController::initWithImageSelectedAtIndex(0));
    ASSERT_TRUE(driver.tap(pager->outlets().shareButton.get()));
    ASSERT_EQ(OVPicViewController::recordedShareSheets().size(), 1u);
    auto press = OVPicViewController::recordedShareSheets()[0];

    struct Case {
        bool installed, supported;
        int tag;
        std::string toast;
        int scene;  // -1 nothing sent
    } cases[] = {
        {false, false, 0, OVPicViewController::kNoWeChatText, -1},
        {true, false, 1, OVPicViewController::kNoWeChatApiText, -1},
        {true, true, 7, "", -1},
        {true, true, 0, "", 0},
        {true, true, 1, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        WeChatKit::resetForTesting();
        WeChatKit::shared().setInstalled(c.installed);
        WeChatKit::shared().setSupportsApi(c.supported);
        pager->dismissToast();
        press(c.tag);
        EXPECT_EQ(driver.currentToast(), "") << "the spinner shows while the picture is read";
        drain();
        EXPECT_EQ(driver.currentToast(), c.toast);
        auto sent = WeChatKit::shared().sentRequests();
        ASSERT_EQ(sent.size(), c.scene < 0 ? 0u : 1u);
        if (c.scene >= 0) {
            EXPECT_EQ(sent[0].scene, c.scene);
            EXPECT_FALSE(sent[0].bText);
            EXPECT_TRUE(sent[0].message.thumbImage);
            // The full picture goes as PNG data.
            ASSERT_TRUE(sent[0].message.imageData);
            auto shared = platform::Image::decode(sent[0].message.imageData->data(),
                                                  sent[0].message.imageData->size());
            ASSERT_TRUE(shared);
            EXPECT_EQ(shared->pixelWidth(), 64);
            EXPECT_EQ((*sent[0].message.imageData)[1], 'P');
        }
    }
    // A hook, when set, gets the sheet's block instead.
    int opened = 0;
    OVPicViewController::setShareSheetOpener(
        [&](OVPicViewController::ShareButtonBlock) { ++opened; });
    pager->shareButtonPressed();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(OVPicViewController::recordedShareSheets().size(), 1u);
}

}  // namespace
