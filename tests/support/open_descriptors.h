#pragma once

#include <dirent.h>
#include <unistd.h>

#include <set>
#include <string>

namespace platform::testsupport {

// This process's open descriptors, each as its number and what it refers to
// ("7 socket:[81234]"): a number closed and taken again by another file is a new entry.
inline std::set<std::string> openDescriptors() {
    std::set<std::string> out;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return out;
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::stoi(e->d_name) == own) continue;
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[512];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n < 0) continue;  // closed since the listing
        out.insert(std::string(e->d_name) + " " + std::string(target, static_cast<size_t>(n)));
    }
    closedir(d);
    return out;
}

// What is open now and was not at `before`. Earlier work that closes a descriptor of
// its own late (a server thread of the test before) changes nothing here, where a
// count would take it for a leak or hide one.
inline std::string openedSince(const std::set<std::string>& before) {
    std::string opened;
    for (const std::string& fd : openDescriptors()) {
        if (before.count(fd) == 0) opened += (opened.empty() ? "" : ", ") + fd;
    }
    return opened;
}

}  // namespace platform::testsupport
