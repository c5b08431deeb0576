#include "platform/ui/desktop_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/foundation/log.h"

extern char** environ;

namespace platform {

namespace {

// Its scheme http or https, in any case.
bool isWebAddress(std::string_view url) {
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

}  // namespace

Application::URLOpener desktopURLOpener(std::string program) {
    return [program](const std::string& url, std::function<void(bool)> done) {
        // The opener would hand any other address (a file, a shell's login, another
        // program's scheme) to whatever claims it; only web pages go to the browser.
        if (!isWebAddress(url)) {
            consolef("%s was not run: the address is no web page", program.c_str());
            done(false);
            return;
        }
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        std::string arg0 = program, arg1 = url;
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, program.c_str(), &files, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) {
            consolef("%s could not start: %s", program.c_str(), std::strerror(rc));
            done(false);
            return;
        }
        // The opener may stay until the browser it started ends: wait off the main loop.
        std::thread([pid, program, done = std::move(done)] {
            int status = 0;
            pid_t r;
            do {
                r = waitpid(pid, &status, 0);
            } while (r < 0 && errno == EINTR);
            const bool opened = r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!opened)
                consolef("%s did not open the address (status %d)", program.c_str(),
                         r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            done(opened);
        }).detach();
    };
}

}  // namespace platform
