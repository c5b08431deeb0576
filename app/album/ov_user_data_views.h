#pragma once

// The album tab's views: the row of one saved picture or clip with its thumbnail from the
// photo library, the header with the day count, the number of saved items, the
// all/pictures/clips menu and the trash button, and the day header of a section. Each is
// made from its layout file; what they report goes back through the blocks the tab sets.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/ov_user_data_model.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view.h"

class ALAssetsLibrary;

class OVUserDataCell : public platform::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "OVUserDataCell";
    using DeleteBlock = std::function<void(bool deleted)>;

    // The last object of the layout file "OVUserDataCell" (the table is not used).
    static std::shared_ptr<OVUserDataCell> cellFromXibWithWithTableView(platform::TableView* table);
    // The placeholder row of an empty album, from "OVUserDataDemoCell".
    static std::shared_ptr<platform::TableViewCell> cellFromDemoCell();

    explicit OVUserDataCell(std::string reuseIdentifier = kReuseIdentifier);

    void setUserData(const std::shared_ptr<OVUserDataModel>& model, bool deleting,
                     const ALAssetsLibrary& library);
    const std::shared_ptr<OVUserDataModel>& dataModel() const { return dataModel_; }
    void setDeleting(bool deleting);
    bool deleting() const { return deleting_; }
    // Only in delete mode.
    void setDeleted(bool deleted);
    bool deleted() const { return deleted_; }
    void setDeleteBlock(DeleteBlock block) { deleteBlock_ = std::move(block); }
    void deleteButtonPressed();

    void awakeFromNib();
    void layoutSubviews() override;

    struct Outlets {
        std::shared_ptr<platform::ImageView> dataImageView, leftCardImageView, rightCardImageView,
            shadowImageView, videoTagView;
        std::shared_ptr<platform::View> groundView, shadowView;
        std::shared_ptr<platform::Label> dateLabel, titleLabel;
        std::shared_ptr<platform::Button> deleteButton;
    };
    const Outlets& outlets() const { return o_; }
    platform::ImageView* dataImageView() const { return o_.dataImageView.get(); }

  private:
    void build();
    void fitDateFont();

    Outlets o_;
    std::shared_ptr<OVUserDataModel> dataModel_;
    bool deleting_ = false;
    bool deleted_ = false;
    DeleteBlock deleteBlock_;
    // Answers of lookups started for a record the cell no longer shows are dropped.
    uint64_t lookup_ = 0;
};

class OVUserDataTopView : public platform::View {
  public:
    using DeleteBlock = std::function<void(bool deleting)>;
    using MenuBlock = std::function<void(int tag)>;
    static constexpr double kMenuHeight = 44;

    // Variant 1 of "OVUserDataTopView" on screens wider than 320 points, else variant 0.
    static std::shared_ptr<OVUserDataTopView> viewFromXib();
    explicit OVUserDataTopView(bool wide);
    // Makes the parts; the layout file calls it once the view is owned.
    void build();
    void awakeFromNib();

    void setDeleteBlock(DeleteBlock deleteBlock, MenuBlock menuBlock);
    void setTotalNum(int64_t total);
    void setTime(const std::string& time, int64_t total);
    // The days since the app was installed, the install day being day 1.
    void updateTime();
    // Days from the install day to `now` (both reduced to their day), counting from 1; 1
    // when no install day is known.
    static int64_t daysSinceInstall(double now);
    void setHide(bool hide);
    bool hide() const { return hide_; }
    void setDeleting(bool deleting);
    bool deleting() const { return deleting_; }
    void transhButtonPressed();
    void menuButtonPressed(platform::Button& button);

    struct Outlets {
        std::shared_ptr<platform::View> menuView, contentView, tagView;
        std::shared_ptr<platform::Label> titleLable, timeLabel, totalLabel;
        std::shared_ptr<platform::Button> transhButton;
        std::vector<std::shared_ptr<platform::Button>> menuButtonArray;
        std::shared_ptr<platform::ImageView> menuBackImageView;
        std::shared_ptr<platform::LayoutConstraint> lineWidthConstraint, tagLayout;
    };
    const Outlets& outlets() const { return o_; }

  private:
    Outlets o_;
    bool wide_ = false;
    bool deleting_ = false;
    bool hide_ = false;
    DeleteBlock deleteBlock_;
    MenuBlock menuBlock_;
};

class OVUserDataSection : public platform::View {
  public:
    using Block = std::function<void(int64_t index)>;

    static std::shared_ptr<OVUserDataSection> sectionFromXibAtIndexSection(int64_t index,
                                                                           Block block);
    OVUserDataSection();
    void build();

    int64_t index() const { return index_; }
    void setTime(const std::string& time);
    const std::string& time() const { return time_; }
    void setFirstSection(bool first);
    void buttonPressed();

    struct Outlets {
        std::shared_ptr<platform::View> lineView;
        std::shared_ptr<platform::ImageView> timeBarImageView;
        std::shared_ptr<platform::Label> timeLabel;
        std::shared_ptr<platform::Button> button;
    };
    const Outlets& outlets() const { return o_; }

  private:
    Outlets o_;
    int64_t index_ = 0;
    Block block_;
    std::string time_;
};
