#include "app/sharing/ov_hot_view_controller.h"

void OVHotViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setTitle("发现");
}
