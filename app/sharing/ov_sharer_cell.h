#pragma once

// The cards of the share-a-camera screen. View 0 of the "OVSharerCell" layout is the member
// card (also used, without a record, for the invitation cards), view 1 the card of an
// invitation sent and not yet accepted. Card types: 0 member or invitation "分享给家人",
// 1 pending invitation, 2 "邀请父母一起观看", 3 "邀请老婆一起观看".

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/table_view.h"

class OVSharerInfo;

class OVSharerCell : public platform::TableViewCell {
  public:
    using Block = std::function<void()>;
    // Loads an avatar address into a view whose placeholder already shows; the shared
    // picture downloader unless another is set.
    using AvatarLoader = std::function<void(const std::shared_ptr<platform::ImageView>& view,
                                            const std::string& url)>;

    static constexpr const char* kInterfaceName = "OVSharerCell";

    explicit OVSharerCell(int cellView);
    static std::shared_ptr<OVSharerCell> cellFromXibWithWithTableView(platform::TableView& table,
                                                                      int shareCellType);

    void setShareInfo(const std::shared_ptr<OVSharerInfo>& info, Block buttonBlock);
    void setShareInfo(const std::shared_ptr<OVSharerInfo>& info);
    const std::shared_ptr<OVSharerInfo>& shareInfo() const { return shareInfo_; }
    void buttonPressed();

    // Invitation cards: the bigger name on the 750 x 1334 and 1242 x 2208 screens.
    void setInvitationLook();
    // Distance from the card's top to the avatar.
    double user_bg_distance() const { return userBgDistance_; }
    void setUser_bg_distance(double v);

    int cellView() const { return cellView_; }
    platform::Label* nickLabel() const { return nickLabel_.get(); }
    platform::ImageView* placeHolderImageView() const { return placeHolderImageView_.get(); }
    platform::ImageView* backgroundImageView() const { return backgroundImageView_.get(); }
    platform::ImageView* user_circle() const { return user_circle_.get(); }
    platform::Label* lastTimeLabel() const { return lastTimeLabel_.get(); }
    platform::Button* mangeButton() const { return mangeButton_.get(); }
    platform::View* labelView() const { return labelView_.get(); }
    platform::View* line() const { return line_.get(); }
    platform::Label* wechant_sended_label() const { return wechantSended_.get(); }
    platform::Label* waiting_label() const { return waiting_.get(); }
    platform::Label* content_label() const { return content_.get(); }

    // Set only by tests; the app keeps the shared picture downloader.
    static void setAvatarLoader(AvatarLoader loader);
    static void loadAvatar(const std::shared_ptr<platform::ImageView>& view,
                           const std::optional<std::string>& url);
    // The screens whose name text is bigger: 750 x 1334 and 1242 x 2208 pixels.
    static bool largeScreen();
    static double cardHeight();

    void awakeFromNib();
    void layoutSubviews() override;

  private:
    int cellView_;
    double userBgDistance_ = 30;
    std::shared_ptr<OVSharerInfo> shareInfo_;
    Block block_;
    std::shared_ptr<platform::ImageView> placeHolderImageView_, backgroundImageView_, user_circle_,
        circelImageView_;
    std::shared_ptr<platform::Label> nickLabel_, lastTimeLabel_, wechantSended_, waiting_, content_;
    std::shared_ptr<platform::Button> mangeButton_;
    std::shared_ptr<platform::View> labelView_, line_;
};

// A row with one label; nothing uses it.
class OVAddShareCell : public platform::TableViewCell {
  public:
    OVAddShareCell();
    platform::Label* labelInvitee() const { return labelInvitee_.get(); }

  private:
    std::shared_ptr<platform::Label> labelInvitee_;
};
