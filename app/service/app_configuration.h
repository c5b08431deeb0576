#pragma once

#include <string>

// Addresses and trust settings the app starts with. The program fills them from its
// configuration file; tests point them at the simulated servers.
struct AppConfiguration {
    // The user centre's "/api.php" endpoint including its "?". Always reached over https.
    std::string userCentreURL = "https://uc.okavo.example/api.php?";
    // The user centre's web host, for its find-password page.
    std::string userCentreWebHost = "http://uc.okavo.example";
    // PEM file of extra trust anchors, used beside the system's trust store ("" for none).
    std::string caFile;
    // Seconds a user-centre request may take.
    double userCentreTimeout = 15.0;
    // The business service: "https://" and its host; request paths are appended.
    std::string serviceBaseURL = "https://api.okavo.example";
    // The log-upload host (plain http); "/upload?src=...&key=..." is appended.
    std::string logUploadURL = "http://log.okavo.example";
    // Plain-http hosts of the in-app web pages (help, agreements, buying) and of the user
    // forum, and the official microblog page opened in the browser.
    std::string webPageHost = "http://www.okavo.example";
    std::string forumHost = "http://bbs.okavo.example";
    std::string microblogURL = "http://weibo.example/okavo";
    // Seconds a service request, "/app/login" and a thumbnail GET may take.
    double serviceTimeout = 20.0;
    double serviceLoginTimeout = 10.0;
    double thumbnailTimeout = 10.0;
    // Deployment keys: the map service's key and the app's id registered with WeChat.
    std::string mapApiKey = "47e1d90b6c2a5f3e8d0b71c4a9e26f58";
    std::string weChatAppId = "wx5802031945276104";
    // The text-message invitation's example camera name and its download address.
    std::string smsExampleCamera = "客厅";
    std::string smsWebAddress = "http://www.tessel.com";

    static AppConfiguration current();
    static void set(const AppConfiguration& configuration);
    // Back to the built-in values.
    static void resetForTesting();
};
