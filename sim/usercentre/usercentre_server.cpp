#include "sim/usercentre/usercentre_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include <png.h>

#include "sim/common/cookie_header.h"
#include "sim/common/loopback_server.h"
#include "sim/common/test_ca.h"
#include "sim/usercentre/uc_wire.h"

namespace sim {

namespace {

using Params = std::map<std::string, std::string>;
using nlohmann::json;

std::string randomDigits(std::mt19937_64& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char('0' + rng() % 10));
    return s;
}

std::string randomToken(std::mt19937_64& rng) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) s.push_back(digits[rng() % 16]);
    return s;
}

// A small grey-striped PNG standing in for the captcha picture.
std::string captchaPng(const std::string& text) {
    const int w = 60, h = 20;
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return out;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t len) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), len);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int digit = text.empty() ? 0 : text[size_t(x / 15) % text.size()] - '0';
            row[size_t(x)] = png_byte(((x + y * digit) % 7 == 0) ? 40 : 230);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Answer {
    json body = json::object();
    std::vector<std::string> cookies;
    // A plain (unencrypted) body, for the captcha picture.
    std::optional<std::string> raw;
    std::string rawType;
    std::vector<std::pair<std::string, std::string>> headers;
    bool saveCaptcha = false;
};

json refusal(int code, const std::string& message) {
    return json{{"errno", code}, {"errmsg", message}};
}

}  // namespace

struct UserCentreServer::Impl {
    Options options;
    httplib::Server http;
    std::unique_ptr<httplib::SSLServer> https;
    ServerIdentity identity;
    std::thread httpThread, httpsThread;
    int httpPort = 0, httpsPort = 0;
    ImageHost images;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::mt19937_64 rng{std::random_device{}()};
    std::map<std::string, UCAccountRecord> accounts;
    std::map<std::string, int> failedLogins;
    std::map<std::string, std::string> smsCodes;
    std::map<std::string, std::string> captchas;  // sc -> text
    bool captchaRequired = false;
    struct Session {
        std::string account;
        std::string t;
    };
    std::map<std::string, Session> sessions;  // q -> session
    std::vector<std::pair<std::string, UCScript>> scripts;
    std::vector<UCRequestRecord> requests;
    int nextQid = 100001;

    explicit Impl(Options o) : options(std::move(o)) {}

    std::optional<UCScript> takeScript(const std::string& method) {
        std::lock_guard lock(mutex);
        for (auto it = scripts.begin(); it != scripts.end(); ++it) {
            if (it->first != method && it->first != "*") continue;
            UCScript s = it->second;
            if (it->second.times > 0 && --it->second.times == 0) scripts.erase(it);
            return s;
        }
        return std::nullopt;
    }

    // Waits, but wakes at once when the server stops.
    void stall(double seconds) {
        std::unique_lock lock(mutex);
        stopped.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping; });
    }

    UCAccountRecord* findAccount(const std::string& name) {
        auto it = accounts.find(name);
        if (it != accounts.end()) return &it->second;
        for (auto& [k, a] : accounts) {
            if (a.username == name) return &a;
        }
        return nullptr;
    }

    // Makes a session and the cookies that carry it.
    void signIn(const UCAccountRecord& a, Answer& answer) {
        std::string q = randomToken(rng), t = randomToken(rng);
        sessions[q] = Session{a.account, t};
        answer.cookies.push_back("q=" + q + "; path=/; HttpOnly");
        answer.cookies.push_back("t=" + t + "; path=/; HttpOnly");
    }

    UCAccountRecord* sessionAccount(const std::string& cookieHeader) {
        auto cookies = splitCookieHeader(cookieHeader);
        auto it = sessions.find(cookies["q"]);
        if (it == sessions.end() || it->second.t != cookies["t"]) return nullptr;
        auto a = accounts.find(it->second.account);
        return a == accounts.end() ? nullptr : &a->second;
    }

    static json profile(const UCAccountRecord& a, const char* headKey) {
        return json{{"qid", a.qid},
                    {"username", a.username},
                    {"nickname", a.nickname},
                    {"loginemail", a.loginemail},
                    {headKey, a.headPic}};
    }

    void completeAccount(UCAccountRecord& a) {
        if (a.qid.empty()) a.qid = std::to_string(nextQid++);
        if (a.username.empty()) a.username = a.account;
        // The head picture lives on the picture host (its port known once bound).
        if (a.headPic.empty() && images.port() > 0) {
            a.headPic = images.url("/head/" + a.qid + ".bmp");
        }
    }

    Answer dispatch(const std::string& method, const Params& p, const std::string& cookie) {
        std::lock_guard lock(mutex);
        Answer answer;
        auto get = [&](const char* k) {
            auto it = p.find(k);
            return it == p.end() ? std::string() : it->second;
        };
        if (method == "UserIntf.login") {
            UCAccountRecord* a = findAccount(get("username"));
            std::string key = a ? a->account : get("username");
            bool needCaptcha =
                captchaRequired || failedLogins[key] >= options.failuresBeforeCaptcha;
            if (needCaptcha) {
                if (!p.count("sc") || !p.count("uc")) {
                    answer.body = refusal(5010, "请输入验证码");
                    return answer;
                }
                auto c = captchas.find(get("sc"));
                bool right = c != captchas.end() && c->second == get("uc");
                if (c != captchas.end()) captchas.erase(c);  // one try per picture
                if (!right) {
                    answer.body = refusal(5011, "验证码错误");
                    return answer;
                }
            }
            if (!a || hashOf(*a) != get("password")) {
                ++failedLogins[key];
                answer.body = refusal(5001, "账号或密码错误");
                return answer;
            }
            failedLogins.erase(key);
            signIn(*a, answer);
            answer.body = json{{"errno", 0}, {"errmsg", ""}, {"user", profile(*a, "head_pic")}};
        } else if (method == "CommonAccount.sendSmsCode") {
            std::string code = randomDigits(rng, 6);
            smsCodes[get("account")] = code;
            answer.body = json{{"errno", 0}, {"errmsg", "发送成功"}};
        } else if (method == "CommonAccount.register") {
            std::string account = get("account");
            auto code = smsCodes.find(account);
            if (code == smsCodes.end() || code->second != get("smscode")) {
                answer.body = refusal(1351, "验证码错误");
            } else if (accounts.count(account)) {
                answer.body = refusal(1037, "账号已存在");
            } else {
                smsCodes.erase(code);
                UCAccountRecord a;
                a.account = account;
                a.password.clear();
                completeAccount(a);
                passwordHashes[account] = get("password");
                accounts[account] = a;
                signIn(a, answer);
                answer.body = json{{"errno", 0}, {"errmsg", ""}, {"data", profile(a, "headPic")}};
            }
        } else if (method == "CommonAccount.findAccountPwd") {
            std::string account = get("account");
            auto code = smsCodes.find(account);
            UCAccountRecord* a = findAccount(account);
            if (code == smsCodes.end() || code->second != get("smscode")) {
                answer.body = refusal(1351, "验证码错误");
            } else if (!a) {
                answer.body = refusal(1036, "账号不存在");
            } else {
                smsCodes.erase(code);
                a->password.clear();
                passwordHashes[a->account] = get("newpwd");
                if (get("autoLogin") == "1") signIn(*a, answer);
                answer.body = json{{"errno", 0}, {"errmsg", ""}};
            }
        } else if (method == "CommonAccount.modifyAccountPwd") {
            UCAccountRecord* a = findAccount(get("account"));
            if (!a) {
                answer.body = refusal(1036, "账号不存在");
            } else if (hashOf(*a) != get("oldpwd")) {
                answer.body = refusal(223, "旧密码错误");
            } else if (get("newpwd") == get("oldpwd")) {
                answer.body = refusal(1066, "新旧密码不能一致");
            } else {
                a->password.clear();
                passwordHashes[a->account] = get("newpwd");
                answer.body = json{{"errno", 0}, {"errmsg", ""}};
            }
        } else if (method == "UserIntf.getCaptcha") {
            std::string sc = randomToken(rng), text = randomDigits(rng, 4);
            captchas[sc] = text;
            answer.raw = captchaPng(text);
            answer.rawType = "image/png";
            answer.headers.emplace_back("sc", sc);
            // Set, but the client must not keep it.
            answer.cookies.push_back("captcha_seen=1; path=/");
        } else if (method == "UserIntf.modifyNickName" || method == "UserIntf.modifyUserName" ||
                   method == "CommonAccount.getUserInfo" ||
                   method == "CommonAccount.checkAccountPwd") {
            UCAccountRecord* a = sessionAccount(cookie);
            if (!a) {
                answer.body = refusal(234, "登录状态已失效，请重新登录");
            } else if (method == "UserIntf.modifyNickName") {
                a->nickname = get("nickname");
                answer.body = json{{"errno", 0}, {"errmsg", ""}};
            } else if (method == "UserIntf.modifyUserName") {
                a->username = get("username");
                answer.body = json{{"errno", 0}, {"errmsg", ""}};
            } else if (method == "CommonAccount.getUserInfo") {
                answer.body = profile(*a, "head_pic");
                answer.body["errno"] = 0;
                answer.body["errmsg"] = "";
            } else if (hashOf(*a) == get("password")) {
                answer.body = json{{"errno", 0}, {"errmsg", ""}};
            } else {
                answer.body = refusal(5004, "密码错误");
            }
        } else if (method == "CommonAccount.checkAccountExist" ||
                   method == "CommonAccount.getAccountStatus") {
            bool exists = findAccount(get("account")) != nullptr;
            answer.body = json{{"errno", 0}, {"errmsg", ""}, {"exist", exists ? 1 : 0}};
        } else if (method == "CommonAccount.mobileActiveAndReg" ||
                   method == "CommonAccount.mobileActiveAndBind") {
            answer.body = json{{"errno", 0}, {"errmsg", ""}};
        } else {
            answer.body = refusal(1003, "未知方法");
        }
        return answer;
    }

    // Accounts registered through the API keep only the hash they were sent.
    std::map<std::string, std::string> passwordHashes;
    std::string hashOf(const UCAccountRecord& a) {
        auto it = passwordHashes.find(a.account);
        if (a.password.empty() && it != passwordHashes.end()) return it->second;
        return ucwire::md5Hex(a.password);
    }

    void handle(const httplib::Request& req, httplib::Response& res, bool overHttps) {
        std::string_view target = req.target;
        auto mark = target.find('?');
        auto outer = ucwire::parseQuery(mark == std::string_view::npos ? std::string_view()
                                                                       : target.substr(mark + 1));
        UCRequestRecord record;
        record.https = overHttps;
        record.cookie = req.get_header_value("Cookie");
        std::optional<Params> params;
        if (outer) {
            record.from = (*outer)["from"];
            params = ucwire::decodeParad((*outer)["parad"], options.protocolKey);
        }
        if (params) {
            record.method = (*params)["method"];
            auto sig = params->find("sig");
            std::string sent = sig == params->end() ? "" : sig->second;
            if (sig != params->end()) params->erase(sig);
            record.params = *params;
            record.signatureOk = sent == ucwire::signature(*params, options.salt);
        }
        {
            std::lock_guard lock(mutex);
            requests.push_back(record);
        }
        std::optional<UCScript> script = takeScript(record.method);
        if (script && script->beforeAnswer) script->beforeAnswer();
        UCFault fault = script ? script->fault : UCFault::None;
        std::vector<std::string> extraCookies =
            script ? script->setCookies : std::vector<std::string>{};
        auto sendEncrypted = [&](const std::string& plain) {
            res.set_content(ucwire::encodeReply(plain, options.protocolKey), "text/html");
        };
        auto addCookies = [&](const std::vector<std::string>& cookies) {
            for (const auto& c : cookies) res.headers.emplace("Set-Cookie", c);
        };
        addCookies(extraCookies);
        switch (fault) {
            case UCFault::Refuse:
                sendEncrypted(refusal(script->errnoValue, script->errmsg).dump());
                return;
            case UCFault::NotBase64:
                res.set_content("<html>not base64 at all</html>", "text/html");
                return;
            case UCFault::BadPadding:
                res.set_content(ucwire::encodeWithBadPadding(R"({"errno":0})", options.protocolKey),
                                "text/html");
                return;
            case UCFault::Fragment:
                sendEncrypted("\"a fragment\"");
                return;
            case UCFault::NotJson:
                sendEncrypted("{\"errno\": 0, ");
                return;
            case UCFault::HttpStatus:
                res.status = script->httpStatus;
                res.set_content("Internal Server Error", "text/plain");
                return;
            case UCFault::Drop:
                res.set_content_provider(64, "text/html",
                                         [](size_t, size_t, httplib::DataSink&) { return false; });
                return;
            case UCFault::Huge:
                res.set_content(std::string(9 << 20, 'A'), "text/html");
                return;
            case UCFault::Stall:
                stall(script->stallSeconds);
                break;
            case UCFault::None:
                break;
        }
        if (!params) {
            sendEncrypted(refusal(1001, "参数错误").dump());
            return;
        }
        if (!record.signatureOk) {
            sendEncrypted(refusal(1002, "签名错误").dump());
            return;
        }
        Answer answer = dispatch(record.method, *params, record.cookie);
        addCookies(answer.cookies);
        for (const auto& [k, v] : answer.headers) res.set_header(k, v);
        if (answer.raw) {
            res.set_content(*answer.raw, answer.rawType);
            return;
        }
        if (script && script->successErrno && answer.body.value("errno", -1) == 0) {
            answer.body["errno"] = *script->successErrno;
        }
        if (script && script->editReply) script->editReply(answer.body);
        sendEncrypted(answer.body.dump());
    }
};

UserCentreServer::UserCentreServer() : UserCentreServer(Options{}) {}

UserCentreServer::UserCentreServer(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

UserCentreServer::~UserCentreServer() {
    stop();
}

bool UserCentreServer::start() {
    Impl& d = *impl_;
    d.https = makeLoopbackTlsServer(d.identity);
    if (!d.https) return false;
    auto pool = [] { return new httplib::ThreadPool(16); };
    d.http.new_task_queue = pool;
    // Replies go out as header and body writes; without this Nagle holds the second one.
    d.http.set_tcp_nodelay(true);
    d.https->set_tcp_nodelay(true);
    d.https->new_task_queue = pool;
    d.http.Get("/api.php",
               [&d](const httplib::Request& q, httplib::Response& r) { d.handle(q, r, false); });
    d.https->Get("/api.php",
                 [&d](const httplib::Request& q, httplib::Response& r) { d.handle(q, r, true); });
    d.httpPort = bindLoopback(d.http);
    d.httpsPort = bindLoopback(*d.https);
    if (d.httpPort <= 0 || d.httpsPort <= 0 || !d.images.start()) {
        stop();
        return false;
    }
    {
        std::lock_guard lock(d.mutex);
        for (auto& [name, account] : d.accounts) d.completeAccount(account);
    }
    d.httpThread = serveInBackground(d.http);
    d.httpsThread = serveInBackground(*d.https);
    return waitUntilListening({&d.http, d.https.get()});
}

void UserCentreServer::stop() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.stopped.notify_all();
    stopServing(&d.http, d.httpThread);
    stopServing(d.https.get(), d.httpsThread);
    d.images.stop();
}

ImageHost& UserCentreServer::images() {
    return impl_->images;
}

int UserCentreServer::httpPort() const {
    return impl_->httpPort;
}
int UserCentreServer::httpsPort() const {
    return impl_->httpsPort;
}

std::string UserCentreServer::httpsURL() const {
    return "https://127.0.0.1:" + std::to_string(impl_->httpsPort) + "/api.php?";
}

std::string UserCentreServer::httpURL() const {
    return "http://127.0.0.1:" + std::to_string(impl_->httpPort) + "/api.php?";
}

std::string UserCentreServer::caFile() {
    return TestCA::shared().caFile();
}

void UserCentreServer::addAccount(UCAccountRecord account) {
    std::lock_guard lock(impl_->mutex);
    impl_->completeAccount(account);
    impl_->passwordHashes.erase(account.account);
    impl_->accounts[account.account] = std::move(account);
}

std::optional<UCAccountRecord> UserCentreServer::account(const std::string& account) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->accounts.find(account);
    if (it == impl_->accounts.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> UserCentreServer::smsCode(const std::string& account) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->smsCodes.find(account);
    if (it == impl_->smsCodes.end()) return std::nullopt;
    return it->second;
}

void UserCentreServer::setCaptchaRequired(bool required) {
    std::lock_guard lock(impl_->mutex);
    impl_->captchaRequired = required;
}

std::optional<std::string> UserCentreServer::captchaText(const std::string& sc) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->captchas.find(sc);
    if (it == impl_->captchas.end()) return std::nullopt;
    return it->second;
}

void UserCentreServer::script(const std::string& method, UCScript script) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.emplace_back(method, std::move(script));
}

void UserCentreServer::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

std::vector<UCRequestRecord> UserCentreServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<UCRequestRecord> UserCentreServer::requests(const std::string& method) const {
    std::vector<UCRequestRecord> out;
    for (auto& r : requests()) {
        if (r.method == method) out.push_back(r);
    }
    return out;
}

void UserCentreServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace sim
