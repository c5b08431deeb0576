/*
 * Holds the addresses, ports and resolution of one stream server behind a guard. Every getter and
 * setter reaches a single field of f_ through its member pointer, while snapshot() hands out the
 * whole Fields in one call. Use snapshot() when an address and its port must belong together,
 * since a setter may run between two getter calls.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/guarded_fields.h"
#include "platform/foundation/value.h"

// The stream-server data the service lists with a camera.
class OVServerInfo {
  public:
    struct Fields {
        // Ports are 0 in a default-built record; the default of 80 comes only from initWithJson.
        int32_t vport = 0;
        int32_t internalport = 0;
        int32_t resolution = 0;
        std::optional<std::string> vip;
        std::optional<std::string> internalip;
    };

    OVServerInfo() = default;
    explicit OVServerInfo(Fields f) : f_(std::move(f)) {}

    // Null unless `json` is a dictionary; ports default to 80.
    static std::shared_ptr<OVServerInfo> initWithJson(const platform::Value& json);

    Fields snapshot() const { return f_.snapshot(); }

    int32_t vport() const { return f_.get(&Fields::vport); }
    void setVport(int32_t v) { f_.set(&Fields::vport, v); }
    int32_t internalport() const { return f_.get(&Fields::internalport); }
    void setInternalport(int32_t v) { f_.set(&Fields::internalport, v); }
    int32_t resolution() const { return f_.get(&Fields::resolution); }
    void setResolution(int32_t v) { f_.set(&Fields::resolution, v); }
    std::optional<std::string> vip() const { return f_.get(&Fields::vip); }
    void setVip(std::optional<std::string> v) { f_.set(&Fields::vip, std::move(v)); }
    std::optional<std::string> internalip() const { return f_.get(&Fields::internalip); }
    void setInternalip(std::optional<std::string> v) { f_.set(&Fields::internalip, std::move(v)); }

  private:
    GuardedFields<Fields> f_;
};
