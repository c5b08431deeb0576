// Layout constraints: named constants that screens change, applied by the layout pass.
#include <gtest/gtest.h>

#include "platform/ui/interface.h"
#include "platform/ui/layout_constraint.h"
#include "tests/ui/ui_test.h"
#include "tests/ui2/pixels.h"

namespace platform::uitest {
namespace {

using A = LayoutAttribute;

class LayoutTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<ViewController>();
        window = showWindow(screen);
        root = screen->viewPtr();
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> root;
};

TEST_F(LayoutTest, PinnedEdgesAndSizesPlaceTheViews) {
    auto header = std::make_shared<View>();
    auto table = std::make_shared<View>();
    auto badge = std::make_shared<View>();
    root->addSubview(header);
    root->addSubview(table);
    root->addSubview(badge);
    // The header across the top at a fixed height, the table from under it to the bottom,
    // a badge of fixed size centred on the header's right end.
    layout::pin(header, A::Left, root, A::Left);
    layout::pin(header, A::Right, root, A::Right);
    layout::pin(header, A::Top, root, A::Top);
    auto headerHeight = layout::pinSize(header, A::Height, 200);
    headerHeight->setIdentifier("topLayout");
    layout::pinEdges(table, root, {0, 10, 0, 10});
    auto tableTop = layout::pin(table, A::Top, header, A::Bottom, 0);
    layout::pinSize(badge, A::Width, 30);
    layout::pinSize(badge, A::Height, 20);
    layout::pin(badge, A::CenterX, header, A::Right, -20);
    layout::pin(badge, A::CenterY, header, A::CenterY);
    driver.settle();
    EXPECT_EQ(header->frame(), Rect(0, 0, 375, 200));
    // The table's own top rule wins over the edge it was pinned to first.
    EXPECT_EQ(table->frame(), Rect(10, 200, 355, 467));
    EXPECT_EQ(badge->frame(), Rect(340, 90, 30, 20));

    // A changed constant shows at the next layout pass, not before.
    headerHeight->setConstant(64);
    EXPECT_EQ(header->frame().height(), 200);
    driver.settle();
    EXPECT_EQ(header->frame(), Rect(0, 0, 375, 64));
    EXPECT_EQ(table->frame(), Rect(10, 64, 355, 603));
    EXPECT_EQ(badge->frame().y(), 22);
    // Inside an animation block, the layout pass the block asks for applies it too.
    View::animate(0.3, [&] {
        tableTop->setConstant(-20);
        root->layoutIfNeeded();
    });
    EXPECT_EQ(table->frame().y(), 44);
    // A rule taken out no longer holds.
    headerHeight->setActive(false);
    EXPECT_FALSE(headerHeight->isActive());
    header->setFrame({0, 0, 375, 120});
    driver.settle();
    EXPECT_EQ(header->frame().height(), 120);
    EXPECT_EQ(table->frame().y(), 100);
}

TEST_F(LayoutTest, LabelsAndPicturesTakeTheirOwnSize) {
    auto picture = std::make_shared<ImageView>(Image::filled({80, 45}, Color::red(), 2));
    auto caption = std::make_shared<Label>();
    caption->setText("家庭防护");
    caption->setFont(Font::system(20));
    root->addSubview(picture);
    root->addSubview(caption);
    // A picture pinned left and top keeps its own size; a label under it too.
    layout::pin(picture, A::Left, root, A::Left, 8);
    layout::pin(picture, A::Top, root, A::Top, 30);
    layout::pin(caption, A::Top, picture, A::Bottom, 4);
    layout::pin(caption, A::CenterX, root, A::CenterX);
    driver.settle();
    EXPECT_EQ(picture->frame(), Rect(8, 30, 80, 45));
    Size natural = caption->sizeThatFits({1e6, 1e6});
    EXPECT_EQ(caption->frame().size, natural);
    EXPECT_DOUBLE_EQ(caption->frame().y(), 79);
    EXPECT_DOUBLE_EQ(caption->frame().midX(), 187.5);
    // An aspect rule: 16:9 of its width.
    auto video = std::make_shared<View>();
    root->addSubview(video);
    layout::pin(video, A::Left, root, A::Left);
    layout::pin(video, A::Right, root, A::Right);
    layout::pin(video, A::Bottom, root, A::Bottom);
    LayoutConstraint::make(video, A::Height, LayoutRelation::Equal, video, A::Width, 9.0 / 16, 0);
    driver.settle();
    EXPECT_NEAR(video->frame().height(), 375 * 9.0 / 16, 1e-9);
    EXPECT_NEAR(video->frame().maxY(), 667, 1e-9);
}

TEST_F(LayoutTest, RulesReadBackwardsAndBoundSizes) {
    auto a = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto b = std::make_shared<View>(Rect(0, 0, 10, 10));
    root->addSubview(a);
    root->addSubview(b);
    // b is the second item: root.trailing = b.trailing + 15.
    layout::pin(root, A::Trailing, b, A::Trailing, 15);
    layout::pin(root, A::Bottom, b, A::Bottom, 25);
    LayoutConstraint::make(b, A::Width, LayoutRelation::GreaterThanOrEqual, nullptr,
                           A::NotAnAttribute, 1, 44);
    driver.settle();
    EXPECT_EQ(b->frame(), Rect(316, 632, 44, 10));
    // Views whose rules are gone keep the frames they had.
    EXPECT_EQ(a->frame(), Rect(0, 0, 50, 50));
    auto gone = std::make_shared<View>();
    auto orphanRule = layout::pin(gone, A::Left, root, A::Left, 5);
    gone.reset();
    driver.settle();  // a rule whose view is gone changes nothing and does not crash
    EXPECT_FALSE(orphanRule->firstItem());
}

TEST_F(LayoutTest, InterfaceFilesGiveTheirLastObjectAndConnectTheOwner) {
    // A cell file with two top-level objects, connecting its constraint to the owner.
    struct Owner : Object {
        std::shared_ptr<LayoutConstraint> moveRight;
        std::shared_ptr<View> moveView;
    };
    registerInterface("TwoObjects", [](Object* owner) -> std::vector<std::shared_ptr<Object>> {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "OVUserCell");
        auto spare = std::make_shared<View>();
        auto move = std::make_shared<View>(Rect(0, 0, 100, 40));
        cell->contentView()->addSubview(move);
        auto right = layout::pin(move, A::Right, cell->contentView()->sharedView(), A::Right, 0);
        (void)right;
        if (auto* o = dynamic_cast<Owner*>(owner)) {
            o->moveView = move;
            o->moveRight = right;
        }
        return {cell, spare};
    });
    auto owner = std::make_shared<Owner>();
    auto objects = loadInterface("TwoObjects", owner.get());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<TableViewCell>(objects.front()));
    EXPECT_FALSE(std::dynamic_pointer_cast<TableViewCell>(objects.back()));
    auto cell = loadLastFromInterface<TableViewCell>("TwoObjects", owner.get());
    ASSERT_TRUE(cell);
    ASSERT_TRUE(owner->moveRight);
    cell->setFrame({0, 0, 320, 60});
    owner->moveRight->setConstant(-79);
    cell->layoutIfNeeded();
    EXPECT_EQ(owner->moveView->frame().maxX(), 320 - 79);
    EXPECT_TRUE(loadInterface("NoSuchFile", nullptr).empty());
}

}  // namespace
}  // namespace platform::uitest
