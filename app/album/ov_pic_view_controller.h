#pragma once

// The photo pager: the saved snapshots one at a time, full screen, in a ring (the last
// photo's next is the first), with pinch zoom, the camera title, the photo's date and a
// "position/count" label. The shown photo can be deleted from the album or sent to a
// WeChat chat or to the moments. Presented modally by the album tab and the live view.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/album/ov_assets_library.h"
#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "app/foundation/ov_scroll_view.h"
#include "app/model/ov_user_data_model.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/scroll_view.h"

class OVPicViewController : public OVBaseViewController,
                            public platform::ScrollViewDelegate,
                            public OVAlertViewDelegate {
  public:
    using Records = std::vector<std::shared_ptr<OVUserDataModel>>;
    using DeleteBlock = std::function<void(bool wasNewest)>;
    using ShareButtonBlock = std::function<void(int tag)>;
    // What shows the picture-sharing sheet (type 2): gets the block to run with the tag of
    // the pressed button (0 a WeChat chat, 1 the moments). Without one the request is only
    // recorded (recordedShareSheets), for the sheet to be pressed from there.
    using ShareSheetOpener = std::function<void(ShareButtonBlock block)>;
    static constexpr int kShareSheetType = 2;
    static constexpr int kDeleteAlertTag = 1000;
    static constexpr const char* kNoWeChatApiText = "您未安装微信或微信版本过低，不支持微信分享！";
    static constexpr const char* kNoWeChatText = "未能打开微信，请稍后重试";

    static std::shared_ptr<OVPicViewController> initWithImageSelectedAtIndex(int64_t index);
    static std::shared_ptr<OVPicViewController> initWithNibName(
        const std::string& nibName = "OVPicViewController");
    static std::shared_ptr<OVPicViewController> initWithImageDataArray(const Records& records);
    explicit OVPicViewController(std::string nibName);

    void setDeleteBlock(DeleteBlock block) { deleteBlock_ = std::move(block); }
    int32_t selectedIndex() const { return currentIndex_; }
    void setSelectedIndex(int32_t index) { currentIndex_ = index; }
    const Records& imageDataArray() const { return imageDataArray_; }

    void viewDidLoad() override;
    platform::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::StatusBarStyle::LightContent;
    }
    void loadData();
    void leftBarButtonPressed();
    void rightBarButtonPressed();
    void shareButtonPressed();
    void shareAtIndex(int index, const platform::ImagePtr& thumbImage,
                      const platform::ImagePtr& image);

    // Installed by OVAppScreens::wire() at launch (the sharing subsystem's sheet).
    static void setShareSheetOpener(ShareSheetOpener opener);
    static std::vector<ShareButtonBlock>& recordedShareSheets();

    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    // A drag that stops right on a side page turns as one that decelerated there.
    void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;
    platform::View* viewForZoomingInScrollView(platform::ScrollView& scrollView) override;
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

    const std::string& preSubTitle() const { return preSubTitle_; }
    const std::string& subTitle() const { return subTitle_; }
    const std::string& nextSubTitle() const { return nextSubTitle_; }
    const std::vector<std::shared_ptr<platform::ImageView>>& imageViewArray() const {
        return imageViewArray_;
    }

    struct Outlets {
        std::shared_ptr<platform::ScrollView> scrollView;
        std::vector<std::shared_ptr<OVScrollView>> scrollViewArray;
        std::shared_ptr<platform::Label> titleLabel, subTitleLabel, pageLabel;
        std::shared_ptr<platform::Button> shareButton, backButton, deleteButton;
        std::shared_ptr<platform::LayoutConstraint> bottomButtonConstr, barHeigthConst;
    };
    void setOutlets(Outlets outlets) { o_ = std::move(outlets); }
    const Outlets& outlets() const { return o_; }

  private:
    void startLoading();
    int32_t previous(int32_t i) const;
    int32_t next(int32_t i) const;
    void updatePageLabel();
    void centre();
    // Looks the record at `index` up; its picture and date go to the pages showing it when
    // the answer comes.
    void lookUp(int32_t index);
    void showPicture(const std::shared_ptr<OVUserDataModel>& record,
                     const platform::ImagePtr& image, const std::string& date);
    void close();

    Records imageDataArray_;
    int32_t currentIndex_ = 0;
    ALAssetsLibrary photoLibrary_;
    std::vector<std::shared_ptr<platform::ImageView>> imageViewArray_;
    std::string preSubTitle_, subTitle_, nextSubTitle_;
    DeleteBlock deleteBlock_;
    // The photo list has been delivered (it may be empty).
    bool answered_ = false;
    Outlets o_;
};
