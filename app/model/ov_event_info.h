#pragma once

#include <cstdint>
#include <memory>

#include "app/model/guarded_fields.h"

class OVDeviceInfo;

namespace platform {
class Image;
}

// One alarm event of a camera: its type as the service numbers it, its creation time as
// the service sends it (milliseconds), the camera it came from and, once loaded, its
// picture. The event lists hand these to screens while cells load pictures on other
// threads, so the fields are guarded.
class OVEventInfo {
  public:
    struct Fields {
        int32_t type = 0;
        int64_t createtime = 0;
        std::shared_ptr<OVDeviceInfo> camera;
        std::shared_ptr<const platform::Image> thumbnail;
    };

    OVEventInfo() = default;
    explicit OVEventInfo(Fields f) : f_(std::move(f)) {}

    Fields snapshot() const { return f_.snapshot(); }

    int32_t type() const { return f_.get(&Fields::type); }
    void setType(int32_t v) { f_.set(&Fields::type, v); }
    int64_t createtime() const { return f_.get(&Fields::createtime); }
    void setCreatetime(int64_t v) { f_.set(&Fields::createtime, v); }
    std::shared_ptr<OVDeviceInfo> camera() const { return f_.get(&Fields::camera); }
    void setCamera(std::shared_ptr<OVDeviceInfo> v) { f_.set(&Fields::camera, std::move(v)); }
    std::shared_ptr<const platform::Image> thumbnail() const { return f_.get(&Fields::thumbnail); }
    void setThumbnail(std::shared_ptr<const platform::Image> v) {
        f_.set(&Fields::thumbnail, std::move(v));
    }

  private:
    GuardedFields<Fields> f_;
};
