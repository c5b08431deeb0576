#pragma once

// Every notification the app posts or observes, named once. Both ends use these constants,
// so a misspelt name fails to build instead of never arriving. All go through
// platform::NotificationCenter::shared(); a post runs its observers at once on the posting
// thread, so where a post happens is also where its observers run. "No payload" means the
// post carries no userInfo. The platform's own notifications (keyboard, orientation, life
// cycle, text changes) are named in platform/.

// Service and session.

// Posted by OVBaseManager's failure path on a session error (442, 452, -109997), once between
// two logins; synchronously on the failing request's thread (the main thread for an answer,
// the caller's thread for a request refused locally). No payload. OVAppDelegate answers with
// the login screen.
inline constexpr const char* kNotificationSessionFailure = "Notification_Session_Failure";

// Posted on the main queue by OVBusinessManager::logoutUserCenter once the user centre's
// logout is done (not when a login began meanwhile), and by OVAppDelegate right after its
// session-failure alert, from within kNotificationSessionFailure's post. No payload.
// OVAppDelegate shows the login screen; OVMessageManager drops its events.
inline constexpr const char* kNotificationLoginOut = "Notification_Login_Out";

// Store.

// Posted on the main queue by OVDBTool after it replaced a damaged store and could not carry
// everything over (what was lost waits in OVDBTool::takeRepairNotice()). No payload.
// OVAppDelegate tells the person at once.
inline constexpr const char* kNotificationStoreRepaired = "OVStoreRepaired";

// Push messages.

// Posted by the push client (push_post_message) for every decrypted message, on the push
// client's own serial queue. Payload: the message's JSON as userInfo, null when the text was
// not JSON (read it with pushMessageObject()). TLAsyncRequest files it by "value"."taskid".
inline constexpr const char* kNotificationPushRequestResult = "PUSH_REQUEST_RESULT";

// Posted by the push client (push_post_message) on its own serial queue: for a camera state
// message (type 1 or 2) with the message itself, and for a firmware result (type 4,
// "firmwareUpgrade") with the message's "value" plus "sn" (and "errorMsg" on success).
// The my-cameras tab and the camera settings screen move their work to the main thread;
// CorvanePlayer reacts where it is.
inline constexpr const char* kNotificationRefreshCameraStatus =
    "Notification_Refresh_Camera_Status";

// Screens and lists.

// Posted on the main thread by OVMyDeviceManager after a rename, bind, unbind, accepted share
// or share-code update and after a "setDevice" refused with 441; by
// OVSystemTool::saveUserDataWithDataModel (dispatched to the main queue) after a saved
// snapshot or clip; by OVManagepubController after a camera stopped being public. No
// payload. Every OVBaseViewController reloads.
inline constexpr const char* kNotificationReloadData = "Notification_ReloadData";

// Posted on the main queue by OVAppDelegate's network monitor on each status change, with the
// status number as payload (-1 unknown, 0 not reachable, 1 mobile data, 2 Wi-Fi; the base
// screen's networkStatusOf() reads it); and on the main thread by OVPublicDeviceManager after
// a publish, with no payload. Every OVBaseViewController runs whenNetChanges; the add-Wi-Fi
// screen and the album tab's table react too.
inline constexpr const char* kNotificationNetworkChanged = "OVNetworkChanged";

// Posted on the main thread by OVAppDelegate as the app becomes active, enters the foreground
// or is unlocked by the gesture lock ({"state": "act"}) and as it resigns ({"state": "bcg"}).
// The live view restarts or stops play.
inline constexpr const char* kNotificationAppStateChange = "APPSTATECHANGE";

// Observed by the live view like kNotificationNetworkChanged (payload: a status number);
// nothing posts it.
inline constexpr const char* kNotificationNetChange = "NOTICFICATION_NETCHANGE";

// Posted on the main thread by OVBaseViewController::viewWillAppear of the my-cameras screen at
// its first appearance and after the signed-in user changed. No payload. The my-cameras tab
// shows the store's cameras of the new user.
inline constexpr const char* kNotificationExchangeUser = "Notification_Exchange_User";

// Cameras.

// Posted on the main thread by OVAddDoneViewController when a new camera was bound (not when
// a camera moved to another Wi-Fi). Payload: the boolean true. The my-cameras tab shows its
// success overlay at its next appearance.
inline constexpr const char* kNotificationAddCameraSuccess = "add_camera_success";

// Posted on the main thread by OVSettingCameraViewController after it copied freshly read
// settings into the shared settings record. No payload. The camera details screen reloads.
inline constexpr const char* kNotificationRefreshDeviceSetting =
    "Notification_Refresh_Device_setting";

// Posted on the main thread by OVSTCDetailViewController when it leaves the add-camera flow,
// and by CorvanePlayer after each answer to its own play request. No payload. Nothing
// observes it.
inline constexpr const char* kNotificationRefreshCameraList = "refreshCameraList";

// Posted on the main thread by the place picker (OVLocationController) when a row is tapped.
// Payload: the row's dictionary ("name", and "address" for a place found on the map). The
// camera rename screen, the camera detail editor and the publish and manage-public screens
// take the name.
inline constexpr const char* kNotificationLocationDidSelectedName = "OVLocationDidSelectedName";

// Public cameras.

// Posted on the main thread by OVSettingPubViewController after a camera's public name was
// saved. Payload: {"titlePub": the new name}. OVManagepubController shows it.
inline constexpr const char* kNotificationTitlePub = "NOTIFICATION_TITLEPUB";

// Account.

// Posted on the main thread by OVSettingUserNameController after the nickname was saved.
// Payload: {"nickName": the name as typed}. The account page (OVUserCountManageController)
// shows it.
inline constexpr const char* kNotificationUpdateUserName = "OVNOTIFICATION_UPDATEUSERNAME";

// Pairing.

// Observed by the QR scan screen, which then hides its sound-pairing explanation; nothing
// posts it. No payload.
inline constexpr const char* kNotificationHideExplanation = "hideExplanation";
