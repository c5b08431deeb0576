#pragma once

// A simulated web host on 127.0.0.1 over plain http: the small pages the app shows in its
// web views (agreements, help, the shop, the forum), each a page of its own with a title.
// It keeps every request it saw with its headers, so a test can tell that no cookie or key
// of the service came along. A path it does not serve answers 404 with a page of its own.

#include <memory>
#include <string>
#include <vector>

namespace sim {

struct WebPage {
    std::string path;
    std::string title;
    std::string text;
};

struct WebRequest {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    // The value of `name` (any case), "" when absent.
    std::string header(const std::string& name) const;
};

class WebPageHost {
  public:
    explicit WebPageHost(std::vector<WebPage> pages);
    ~WebPageHost();
    WebPageHost(const WebPageHost&) = delete;
    WebPageHost& operator=(const WebPageHost&) = delete;

    bool start();
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>".
    std::string baseURL() const;

    const std::vector<WebPage>& pages() const;
    std::vector<WebRequest> requests() const;

    // The service's web-page host: the shop at its root, the buy page, the questions, the
    // three agreements of the about page and the publication agreement.
    static std::vector<WebPage> servicePages();
    // The user forum: the home-protection thread and the board for complaints.
    static std::vector<WebPage> forumPages();
    // The page's HTML.
    static std::string html(const WebPage& page);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
