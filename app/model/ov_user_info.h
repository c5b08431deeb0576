#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class Image;
}

// The signed-in user and the session with the service. One shared instance
// stands for the current user everywhere; the store also makes plain records
// of stored accounts, and the base screen keeps a copy to notice a change of
// user. The user-centre values (q, t, qid and the profile) are read through
// from the user-centre session on every access, so they always agree with it.
// Fields are guarded: the store and the push start read them off the main thread.
class OVUserInfo {
  public:
    using Text = std::optional<std::string>;
    using Picture = std::shared_ptr<const platform::Image>;

    // The user centre's two default head pictures: a head picture at one of
    // these addresses means the user never chose one.
    static constexpr const char* kDefaultHeadPicURL1 =
        "http://p0.ucimg.okavo.example/head/default_m.png";
    static constexpr const char* kDefaultHeadPicURL2 =
        "http://p0.ucimg.okavo.example/head/default_q.png";

    // The store and the user-centre session sit above the records, so the app hands the
    // record their readers at launch, before the first sharedUser(). Without them nothing
    // stored comes back and the session reads as empty. Kept over resetForTesting().
    // Both installed by OVAppHooks::install().
    // What the store answers for an account: its record (none for no name; a fresh one for a
    // name without a row), or `failed` when the row could not be read, which is no answer:
    // the caller keeps what it had and never takes the empty record for the stored one.
    struct StoredUser {
        std::shared_ptr<OVUserInfo> user;
        bool failed = false;
    };
    using StoredUserLookup = std::function<StoredUser(const Text& name)>;
    static void setStoredUserLookup(StoredUserLookup lookup);
    enum class SessionField { q, t, qid, username, nickname, loginemail, head_pic };
    using SessionSource = std::function<Text(SessionField)>;
    static void setSessionSource(SessionSource source);

    // Made on first call (once, from any thread); its push key comes from the store. A row
    // that could not be read leaves it without one (told in the log).
    static OVUserInfo& sharedUser();
    // Forgets the shared instance, so the next call builds it afresh as a relaunch would.
    static void resetForTesting();
    // Replaces the picture a fresh record starts with (the app's "user" picture); an empty
    // function restores it. Set only by tests.
    static void setDefaultHeadImageProvider(std::function<Picture()> provider);

    // A fresh record: account name from user defaults "signedUpName", pattern 0,
    // the default head picture.
    static std::shared_ptr<OVUserInfo> init();
    // Only signedUpName, isOpenDisturb, pattern and pushKey of `other`; nothing else.
    static std::shared_ptr<OVUserInfo> initWithUserInfo(const OVUserInfo& other);

    // Yes when q, t and sid are all non-empty.
    bool logined() const;
    // Ends the service session: removes "id_u_session" from user defaults and the sid held
    // in memory, so nothing can send the old session id afterwards.
    void logout();
    // Writes signedUpName to user defaults "signedUpName" at once.
    void shareUserInfoSave();

    // The session id; reloaded from "id_u_session" when none is held. "" when there is none.
    std::string sid() const;
    // Stores a changed sid in memory and in "id_u_session" (written at once).
    void setSid(const Text& sid);

    Text signedUpName() const;
    // No value leaves the previous name in place.
    void setSignedUpName(const Text& name);
    Text pushKey() const;
    void setPushKey(const Text& pushKey);
    // 0 means no gesture pattern. The record's own: restored only by a login, so after a
    // launch with a kept session it is 0 and the lock stays down until the next login.
    int64_t pattern() const;
    // No value stores 0.
    void setPattern(std::optional<int64_t> pattern);
    // The pattern the signed-up account has, for what a screen shows: the record's own when
    // it has one, else the account's stored row; none when that row could not be read.
    // Only the lock's timing goes by pattern().
    std::optional<int64_t> accountPattern() const;
    bool isOpenDisturb() const;
    void setIsOpenDisturb(bool on);
    bool sessionFailure() const;
    void setSessionFailure(bool failed);
    Picture head_img() const;
    // A new picture after an earlier one marks the head as loaded and notes whether the
    // address is one of the default pictures.
    void setHead_img(Picture image);
    bool isLoadHeaderSuc() const;
    void setIsLoadHeaderSuc(bool v);
    bool isTheDefaultHeader() const;
    void setIsTheDefaultHeader(bool v);

    // Read through from the user-centre session. q, t and qid are "" when it has none.
    std::string q() const;
    std::string t() const;
    std::string qid() const;
    Text username() const;
    Text nickname() const;
    Text loginemail() const;
    Text head_pic() const;

    // Use init(); public only for std::make_shared.
    struct Private {};
    explicit OVUserInfo(Private) {}

  private:
    mutable std::mutex mutex_;
    Text signedUpName_;
    mutable Text sid_;
    Text pushKey_;
    int64_t pattern_ = 0;
    bool isOpenDisturb_ = false;
    bool sessionFailure_ = false;
    Picture headImg_;
    bool headAssigned_ = false;  // init() made the first assignment
    bool isLoadHeaderSuc_ = false;
    bool isTheDefaultHeader_ = false;
};
