#pragma once

// A network of a test's own: the test runs again in a child process that owns fresh user and
// network namespaces, where it can bring the loopback up and add or take away a default route
// without touching the machine's.

#include <string>

namespace testsupport {

// Runs this program again with only the gtest case `test`, in new user and network
// namespaces, with the environment variable `marker` set to "1" so the case knows it is
// inside. The child's exit code; 90: no namespace, 91: no id map, 92: no exec, -1: no child.
int runInANetworkOfItsOwn(const std::string& test, const char* marker);

// Inside such a namespace: the loopback up, and a default route through it added or removed.
bool loopbackUp();
bool defaultRoute(bool add);

}  // namespace testsupport
