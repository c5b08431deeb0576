// The push list's HTTP client goes the client's one transfer road: http and https only, so
// an address or a redirect of another scheme never reads a local file as a server list.

#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "app/messages/web_client.h"
#include "sim/common/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace {

// A list host on 127.0.0.1: the list, and a redirect to `redirectTo`.
class ListHost {
  public:
    explicit ListHost(const std::string& redirectTo) {
        server_.Get("/list", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("127.0.0.1:7000\n", "text/plain");
        });
        server_.Get("/moved", [redirectTo](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(redirectTo);
        });
        port_ = sim::bindLoopback(server_);
        thread_ = sim::serveInBackground(server_);
        listening_ = sim::waitUntilListening({&server_});
    }
    ~ListHost() { sim::stopServing(&server_, thread_); }
    bool listening() const { return port_ > 0 && listening_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    bool listening_ = false;
    std::thread thread_;
};

TEST(WebClientTest, OnlyHttpAndHttpsAddressesAreFetched) {
    platform::testsupport::TempDir dir("okavo-list");
    const std::string file = (dir / "list.txt").string();
    std::ofstream(file) << "10.0.0.1:7000\n";
    ListHost host("file://" + file);
    ASSERT_TRUE(host.listening());
    struct Case {
        std::string address;
        int result;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {host.url("/list"), 0, "127.0.0.1:7000\n"},
        {"file://" + file, CURLE_UNSUPPORTED_PROTOCOL, std::nullopt},
        // A redirect is not followed, least of all to a file: its status is the answer.
        {host.url("/moved"), 302, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::optional<std::string> body;
        EXPECT_EQ(push::push_list_fetch(c.address.c_str(), body, 5), c.result);
        EXPECT_EQ(body, c.body);
    }
}

}  // namespace
