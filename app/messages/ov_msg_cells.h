#pragma once

// The rows of the alarm-event lists: the tall row of an event with a picture (fetched from
// the service once and kept in the picture cache), the short rows of the account's list and
// of one camera's list, and the do-not-disturb row. Each comes from the interface file of
// its own name; the cells fill in texts, pictures and actions.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/foundation/ov_input_widgets.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/table_view.h"

class OVEventInfo;

// The time of an event as its rows show it: whole seconds of `createtime` (milliseconds,
// fractions dropped) in the phone's time zone, "yyyy-MM-dd HH:mm:ss " with the trailing
// space; empty for a time the calendar cannot show.
std::string eventTimeText(int64_t createtime);
// The grey of the time texts.
platform::Color eventTimeColor();
// Registers the four cells' interface files (once; also done by the cells' users).
void registerEventCellInterfaces();

inline constexpr double kEventPictureWidth = 121;
inline constexpr double kEventPictureHeight = 68;

class OVMsgCell : public platform::TableViewCell {
  public:
    using Callback = std::function<void(platform::IndexPath)>;
    static constexpr const char* kReuseIdentifier = "OVMsgCell";

    OVMsgCell();

    // Fills the row: callback, camera name and row, time, type text and picture.
    void setCellWithEventInfo(const std::shared_ptr<OVEventInfo>& event, Callback callback,
                              platform::IndexPath indexPath);
    // The camera-name button.
    void btnAction();
    void layoutSubviews() override;

    const std::shared_ptr<platform::ImageView>& myCameraCachImageView() const { return image_; }
    const std::shared_ptr<ButtonInCell>& myCameraNameBtn() const { return nameBtn_; }
    const std::shared_ptr<platform::Label>& myAlertTypeLab() const { return typeLab_; }
    const std::shared_ptr<platform::Label>& myAlertDateLab() const { return dateLab_; }
    // The last event this cell asked the service a picture for.
    const std::shared_ptr<OVEventInfo>& eventInfo() const { return eventInfo_; }

  private:
    void pictureStep(const std::shared_ptr<OVEventInfo>& event);
    // Sets the picture of `event` unless the row shows another event by now.
    void showThumbnailOf(const std::shared_ptr<OVEventInfo>& event);

    std::shared_ptr<platform::ImageView> image_;
    std::shared_ptr<ButtonInCell> nameBtn_;
    std::shared_ptr<platform::Label> typeLab_, dateLab_;
    Callback btnInCellCallBack_;
    std::shared_ptr<OVEventInfo> eventInfo_;  // asked for last
    std::shared_ptr<OVEventInfo> shown_;      // the event the row stands for now
};

class OVShortMsgCellTableViewCell : public platform::TableViewCell {
  public:
    using Callback = std::function<void(platform::IndexPath)>;
    static constexpr const char* kReuseIdentifier = "ShortMsgCell";

    OVShortMsgCellTableViewCell();
    void setCellWithEventInfo(const std::shared_ptr<OVEventInfo>& event,
                              platform::IndexPath indexPath, Callback callback);
    void btnAction();

    const std::shared_ptr<ButtonInCell>& cameraNameBtn() const { return nameBtn_; }
    const std::shared_ptr<platform::Label>& typeLab() const { return typeLab_; }
    const std::shared_ptr<platform::Label>& dateLab() const { return dateLab_; }

  private:
    std::shared_ptr<ButtonInCell> nameBtn_;
    std::shared_ptr<platform::Label> typeLab_, dateLab_;
    Callback btnBackCall_;
};

class OVShortWarningCell : public platform::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "ShortWarningCell";

    OVShortWarningCell();
    const std::shared_ptr<platform::Label>& warningTypeL() const { return typeL_; }
    const std::shared_ptr<platform::Label>& dateLabel() const { return dateLabel_; }

  private:
    std::shared_ptr<platform::Label> typeL_, dateLabel_;
};

class OVNoDisturbCell : public platform::TableViewCell {
  public:
    OVNoDisturbCell();
    const std::shared_ptr<platform::Switch>& fazeSwitch() const { return switch_; }
    // Stores the switch's state as the current user's do-not-disturb flag.
    void SwichValueChanged();

  private:
    std::shared_ptr<platform::Switch> switch_;
};
