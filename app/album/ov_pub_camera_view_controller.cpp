#include "app/album/ov_pub_camera_view_controller.h"

void OVPubCameraViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setTitle("我的相册");
}
