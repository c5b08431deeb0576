#pragma once

// A simulated user centre on 127.0.0.1, over http and https (certificate from the shared
// test CA), on ports the kernel picks. It decodes each request, checks its signature,
// dispatches on "method", keeps accounts, SMS codes, captcha sessions and login cookies in
// memory, and answers encrypted as the real one does. Tests can script refusals, captchas
// and broken replies.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/images/image_host.h"

namespace sim {

struct UCAccountRecord {
    std::string account;   // the login name (a mobile number)
    std::string password;  // plain text
    std::string qid;       // made up when empty
    std::string username;  // the account when empty
    std::string nickname;
    std::string loginemail;
    std::string headPic;
};

// One decoded request, as the server saw it.
struct UCRequestRecord {
    std::string method;
    std::map<std::string, std::string> params;  // without "sig"
    std::string cookie;                         // the Cookie header, "" when none
    std::string from;                           // the outer "from" parameter
    bool signatureOk = false;
    bool https = false;
};

enum class UCFault {
    None,
    Refuse,      // {"errno", "errmsg"} and nothing changes
    NotBase64,   // a body that is not Base64
    BadPadding,  // decrypts to bad PKCS#7 padding
    Fragment,    // valid JSON that is not an object
    NotJson,     // decrypts to text that is not JSON
    HttpStatus,  // an HTTP error status with a plain body
    Stall,       // waits `stallSeconds` before answering normally
    Drop,        // sends the header, then closes the connection
    Huge,        // a 9 MB body
};

struct UCScript {
    UCFault fault = UCFault::None;
    int errnoValue = 0;         // Refuse
    std::string errmsg;         // Refuse
    int httpStatus = 500;       // HttpStatus
    double stallSeconds = 5.0;  // Stall
    // Set-Cookie lines added to the reply (also to an HttpStatus one).
    std::vector<std::string> setCookies;
    // For a normal answer: an "errno" in place of 0 (login accepts 1000 and 1004).
    std::optional<int> successErrno;
    // For a normal answer: edits the reply before it is encrypted.
    std::function<void(nlohmann::json& reply)> editReply;
    // Runs on the server's thread before the answer is made, so a test can hold it back
    // while it looks at what the client shows meanwhile.
    std::function<void()> beforeAnswer;
    int times = 1;  // how many requests it applies to; -1 for all
};

class UserCentreServer {
  public:
    struct Options {
        std::string protocolKey = "okUc7Rq2";
        std::string salt = "s4Lt#9xQz";
        int failuresBeforeCaptcha = 3;  // wrong passwords before an account needs a captcha
    };

    UserCentreServer();
    explicit UserCentreServer(Options options);
    ~UserCentreServer();
    UserCentreServer(const UserCentreServer&) = delete;
    UserCentreServer& operator=(const UserCentreServer&) = delete;

    // Starts both listeners; false when either could not.
    bool start();
    void stop();
    int httpPort() const;
    int httpsPort() const;
    // The "/api.php?" endpoints the client is configured with.
    std::string httpsURL() const;
    std::string httpURL() const;
    // The picture host the accounts' head pictures live on.
    ImageHost& images();
    // The CA file that makes the https listener trusted.
    static std::string caFile();

    void addAccount(UCAccountRecord account);
    std::optional<UCAccountRecord> account(const std::string& account) const;
    // The last SMS code sent to the account.
    std::optional<std::string> smsCode(const std::string& account) const;
    // Every login needs a captcha while set (accounts also need one after failed logins).
    void setCaptchaRequired(bool required);
    // The text shown by the captcha picture of session `sc`.
    std::optional<std::string> captchaText(const std::string& sc) const;
    // Applies to the next requests of `method` ("UserIntf.login"...; "*" for any method).
    void script(const std::string& method, UCScript script);
    void clearScripts();
    std::vector<UCRequestRecord> requests() const;
    std::vector<UCRequestRecord> requests(const std::string& method) const;
    void clearRequests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
