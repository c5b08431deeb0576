#pragma once

#include <map>
#include <string>

namespace sim {

// The name=value pairs of a Cookie header, values as sent; a later name wins.
std::map<std::string, std::string> splitCookieHeader(const std::string& header);

}  // namespace sim
