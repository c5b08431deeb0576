#pragma once

#include <cassert>
#include <memory>
#include <string>

#include "platform/foundation/runloop.h"

// Screens and controls live on the main loop only.
#define OKAVO_ASSERT_MAIN_THREAD() \
    assert(::platform::isMainThread() && "UI objects are used on the main loop only")

namespace platform {

// Base of the screen objects (views, controllers, gesture recognisers, alerts). They are
// always made with std::make_shared and hand out weak references to themselves, which is
// how delegates and actions refer to them without owning them.
class Object : public std::enable_shared_from_this<Object> {
  public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // The class name without namespaces ("Label", "OVMineCameraViewController").
    std::string className() const;

    // This object as one of its interfaces; empty when it is not owned by a shared_ptr
    // (still being constructed) or does not implement it.
    template <typename T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(weak_from_this().lock());
    }
    template <typename T>
    std::weak_ptr<T> weakAs() {
        return sharedAs<T>();
    }
};

std::string demangledClassName(const std::type_info& type);

}  // namespace platform
