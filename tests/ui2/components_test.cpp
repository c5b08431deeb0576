// Ready-made components: the full-screen photo browser and the auto-completing field.
#include <gtest/gtest.h>

#include "platform/ui/auto_complete_field.h"
#include "platform/ui/fingers.h"
#include "platform/ui/photo_browser.h"
#include "tests/ui/ui_test.h"
#include "tests/ui2/pixels.h"

namespace platform::uitest {
namespace {

class PhotoBrowserTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        home = std::make_shared<ViewController>();
        window = showWindow(home);
    }
    std::shared_ptr<PhotoBrowser> open(int count, size_t index) {
        std::vector<std::shared_ptr<BrowserPhoto>> photos;
        for (int i = 0; i < count; ++i) {
            photos.push_back(BrowserPhoto::make(Image::filled({32, 18}, Color::white(i / 10.0)),
                                                "photo " + std::to_string(i)));
        }
        auto browser = std::make_shared<PhotoBrowser>(photos);
        browser->setInitialPageIndex(index);
        home->presentViewController(browser, true);
        driver.settle();
        return browser;
    }
    std::vector<std::string> captions(PhotoBrowser& b) {
        std::vector<std::string> out;
        for (auto& p : b.photos()) out.push_back(p->caption());
        return out;
    }
    std::shared_ptr<ViewController> home;
    std::shared_ptr<Window> window;
};

TEST_F(PhotoBrowserTest, DeletingKeepsTheIndexInsideWhatIsLeft) {
    struct Case {
        int count;
        size_t showing;
        size_t shownAfter;
        std::string captionAfter;
    };
    const Case cases[] = {
        {4, 2, 1, "photo 1"},  // the one before
        {4, 0, 1, "photo 2"},  // the first goes: index 1 of what is left
        {2, 0, 0, "photo 1"},  // index 1 is past the end: the last one left
        {3, 2, 1, "photo 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " showing " + std::to_string(c.showing));
        auto browser = open(c.count, c.showing);
        ASSERT_EQ(browser->currentIndex(), c.showing);
        consoleCapture().clear();
        ASSERT_TRUE(driver.tap(browser->deleteButton()));
        EXPECT_TRUE(consoleCapture().contains("ThisImageIndex---" + std::to_string(c.showing)));
        EXPECT_TRUE(consoleCapture().contains("_currentPhotoIndex---" + std::to_string(c.showing)));
        EXPECT_EQ(browser->numberOfPhotos(), size_t(c.count - 1));
        EXPECT_EQ(browser->currentIndex(), c.shownAfter);
        EXPECT_EQ(browser->captionLabel()->text(), c.captionAfter);
        EXPECT_EQ(browser->positionLabel()->text(),
                  std::to_string(c.shownAfter + 1) + " / " + std::to_string(c.count - 1));
        browser->done();
        driver.advance(1);
    }
}

TEST_F(PhotoBrowserTest, TheLastDeletionClosesTheBrowserAndPagesTurnByDragging) {
    auto browser = open(1, 0);
    EXPECT_EQ(home->presentedViewController(), browser);
    ASSERT_TRUE(driver.tap(browser->deleteButton()));
    driver.advance(1);
    EXPECT_EQ(browser->numberOfPhotos(), 0u);
    EXPECT_FALSE(home->presentedViewController());
    // An index out of range is refused without harm.
    browser->deleteImageAtIndex(5);

    browser = open(3, 7);  // a start past the end shows the last photo
    EXPECT_EQ(browser->currentIndex(), 2u);
    ScrollView* pages = browser->pagingScrollView();
    ASSERT_TRUE(driver.drag(pages, {400, 0}));  // settles on the second page
    EXPECT_EQ(browser->currentIndex(), 1u);
    EXPECT_EQ(browser->positionLabel()->text(), "2 / 3");
    // The photo on show zooms; turning away returns it to its whole size.
    ASSERT_TRUE(fingers::pinch(driver, browser->currentImageView()->superview(), 2));
    EXPECT_DOUBLE_EQ(
        static_cast<ScrollView*>(browser->currentImageView()->superview())->zoomScale(), 2);
    View* zoomedPage = browser->currentImageView()->superview();
    browser->showPhotoAtIndex(0);
    EXPECT_DOUBLE_EQ(static_cast<ScrollView*>(zoomedPage)->zoomScale(), 1);
    // A picture that arrives later shows in its page.
    ImagePtr full = Image::filled({64, 36}, Color::red());
    browser->photos()[0]->setImage(full);
    EXPECT_EQ(browser->currentImageView()->image(), full);
    ASSERT_TRUE(driver.tap("完成"));
    driver.advance(1);
    EXPECT_FALSE(home->presentedViewController());
}

class Names : public AutoCompleteDataSource, public AutoCompleteDelegate {
  public:
    std::vector<std::string> possibleAutoCompleteSuggestionsForString(
        AutoCompleteTextField&, const std::string& text) override {
        asked.push_back(text);
        std::vector<std::string> out;
        for (const auto& n : names) {
            if (!text.empty() && n.rfind(text, 0) == 0) out.push_back(n);
        }
        return out;
    }
    bool autoCompleteTextFieldShouldConfigureCell(AutoCompleteTextField&, TableViewCell& cell,
                                                  const std::string& suggestion,
                                                  const AttributedString&, IndexPath) override {
        configured.push_back(suggestion);
        return true;
    }
    void autoCompleteTextFieldDidSelectSuggestion(AutoCompleteTextField&, const std::string& s,
                                                  IndexPath) override {
        chosen = s;
    }
    std::vector<std::string> names{"alice", "alina", "albert", "alfred", "bob"};
    std::vector<std::string> asked, configured;
    std::string chosen;
};

TEST_F(PhotoBrowserTest, AutoCompletingFieldListsAndTakesSuggestions) {
    auto field = std::make_shared<AutoCompleteTextField>(Rect(60, 100, 240, 45));
    auto below = std::make_shared<Button>(ButtonType::System, Rect(60, 150, 240, 44));
    below->setTitle("登录");
    home->view()->addSubview(field);
    home->view()->addSubview(below);
    auto names = std::make_shared<Names>();
    field->setAutoCompleteDataSource(names);
    field->setAutoCompleteDelegate(names);
    EXPECT_FALSE(field->isShowingSuggestions());

    ASSERT_TRUE(driver.type(field.get(), "al"));
    EXPECT_EQ(names->asked, (std::vector<std::string>{"a", "al"}));
    ASSERT_TRUE(field->isShowingSuggestions());
    TableView* list = field->suggestionTable();
    EXPECT_EQ(list->numberOfRows(0), 4);
    // Three rows high, right under the field, in front of what lies there.
    EXPECT_EQ(list->frame(), Rect(60, 145, 240, 120));
    EXPECT_EQ(home->view()->subviews().back().get(), list);
    // The typed part of each suggestion is bold.
    TableViewCell* first = list->cellForRow({0, 0});
    ASSERT_TRUE(first);
    auto bold = first->textLabel()->attributedText().attributesAt(0).font;
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->bold);
    EXPECT_FALSE(first->textLabel()->attributedText().attributesAt(3).font->bold);

    ASSERT_TRUE(driver.type(field.get(), "f"));
    EXPECT_EQ(list->numberOfRows(0), 1);
    ASSERT_TRUE(driver.selectRow(list, {0, 0}));
    EXPECT_EQ(field->text(), "alfred");
    EXPECT_EQ(names->chosen, "alfred");
    EXPECT_FALSE(field->isShowingSuggestions());
    // Nothing matching, or the editing ending, closes the list.
    ASSERT_TRUE(driver.clearText(field.get()));
    ASSERT_TRUE(driver.type(field.get(), "b"));
    EXPECT_TRUE(field->isShowingSuggestions());
    ASSERT_TRUE(driver.type(field.get(), "x"));
    EXPECT_FALSE(field->isShowingSuggestions());
    ASSERT_TRUE(driver.backspace(field.get()));
    EXPECT_TRUE(field->isShowingSuggestions());
    home->view()->endEditing(true);
    EXPECT_FALSE(field->isShowingSuggestions());
    EXPECT_EQ(list->superview(), nullptr);
}

}  // namespace
}  // namespace platform::uitest
