/*
 * Keeps the current user's state in three places: the record's own guarded fields, user defaults
 * for the account name and session id, and two installed readers for the store and the user-centre
 * session. sharedUser() builds the instance on first use through init(), then asks the store for
 * its push key. The user-centre getters ask their reader anew on each call. Locks nest in one
 * direction: the shared mutex may be held while headMutex, sourceMutex or a record's mutex_ is
 * taken, not the reverse.
 */
#include "app/model/ov_user_info.h"

#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/reset.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/image.h"

namespace {

constexpr const char* kSignedUpNameKey = "signedUpName";
constexpr const char* kSessionKey = "id_u_session";

struct Shared {
    std::mutex mutex;
    std::shared_ptr<OVUserInfo> user;
    // Earlier instances stay alive: callers may still hold a reference from before a reset.
    std::vector<std::shared_ptr<OVUserInfo>> retired;
    // Its own lock: init() runs inside sharedUser() while `mutex` is held.
    std::mutex headMutex;
    std::function<OVUserInfo::Picture()> defaultHead;
    // Its own lock too: the readers run with `mutex` held and may build records.
    std::mutex sourceMutex;
    OVUserInfo::StoredUserLookup storedUser;
    OVUserInfo::SessionSource session;
};

// The static's initialiser runs once even when several threads arrive together. The object is
// never deleted, so its locks stay usable during exit.
Shared& shared() {
    static Shared* s = [] {
        auto* created = new Shared;
        platform::registerResetHook("OVUserInfo", [] { OVUserInfo::resetForTesting(); });
        return created;
    }();
    return *s;
}

std::string nonEmptyOrBlank(const OVUserInfo::Text& v) {
    return v ? *v : std::string();
}

// Returns a copy, so the reader runs after sourceMutex is released and may itself come back to
// this lock.
OVUserInfo::StoredUserLookup storedUserLookup() {
    Shared& s = shared();
    std::lock_guard lock(s.sourceMutex);
    return s.storedUser;
}

OVUserInfo::Text sessionField(OVUserInfo::SessionField field) {
    OVUserInfo::SessionSource source;
    {
        Shared& s = shared();
        std::lock_guard lock(s.sourceMutex);
        source = s.session;
    }
    // With no source installed, every session field reads as no value.
    return source ? source(field) : std::nullopt;
}

}  // namespace

// The mutex stays held through init() and the store lookup, so other threads wait for a finished
// record. A lookup or picture provider must therefore not call sharedUser(), which would lock the
// same mutex again on its own thread.
OVUserInfo& OVUserInfo::sharedUser() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.user) {
        auto user = init();
        // Only the push key comes back at launch; pattern and do-not-disturb wait for a login.
        const auto lookup = storedUserLookup();
        // Without a lookup the empty StoredUser has neither failed nor a user, so both branches
        // below are skipped.
        const StoredUser stored = lookup ? lookup(user->signedUpName()) : StoredUser{};
        if (stored.failed) {
            // No push key is none stored: nothing is started with or saved over it.
            platform::console("用户读取失败，推送密钥未能恢复");
        } else if (stored.user) {
            user->setPushKey(stored.user->pushKey());
        }
        s.user = std::move(user);
    }
    return *s.user;
}

void OVUserInfo::resetForTesting() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (s.user) s.retired.push_back(std::move(s.user));
    s.user.reset();
}

void OVUserInfo::setStoredUserLookup(StoredUserLookup lookup) {
    Shared& s = shared();
    std::lock_guard lock(s.sourceMutex);
    s.storedUser = std::move(lookup);
}

void OVUserInfo::setSessionSource(SessionSource source) {
    Shared& s = shared();
    std::lock_guard lock(s.sourceMutex);
    s.session = std::move(source);
}

void OVUserInfo::setDefaultHeadImageProvider(std::function<Picture()> provider) {
    Shared& s = shared();
    std::lock_guard lock(s.headMutex);
    s.defaultHead = std::move(provider);
}

// Fields are written without mutex_ because no other thread can hold the new record yet.
std::shared_ptr<OVUserInfo> OVUserInfo::init() {
    auto user = std::make_shared<OVUserInfo>(Private{});
    platform::Value name = platform::UserDefaults::standard().objectForKey(kSignedUpNameKey);
    if (name.isText()) user->signedUpName_ = name.text();
    std::function<Picture()> provider;
    {
        Shared& s = shared();
        std::lock_guard lock(s.headMutex);
        provider = s.defaultHead;
    }
    user->headImg_ = provider ? provider() : platform::Image::named("user");
    // Counts the starting picture as the first assignment. Otherwise the first real picture passed
    // to setHead_img would be taken for it, and isLoadHeaderSuc would stay false.
    user->headAssigned_ = true;
    return user;
}

// Only the source needs locking, as the copy is still private here. The sid is not copied, but
// sid() on the copy still finds the one in user defaults.
std::shared_ptr<OVUserInfo> OVUserInfo::initWithUserInfo(const OVUserInfo& other) {
    auto copy = std::make_shared<OVUserInfo>(Private{});
    std::lock_guard lock(other.mutex_);
    copy->signedUpName_ = other.signedUpName_;
    copy->isOpenDisturb_ = other.isOpenDisturb_;
    copy->pattern_ = other.pattern_;
    copy->pushKey_ = other.pushKey_;
    return copy;
}

// Goes through sid(), which can load the stored id, so a session kept from an earlier launch
// counts as logged in once q and t are there too.
bool OVUserInfo::logined() const {
    if (q().empty()) return false;
    if (t().empty()) return false;
    return !sid().empty();
}

// Clearing memory alone would not be enough, since sid() reloads the stored id whenever it holds
// none.
void OVUserInfo::logout() {
    {
        std::lock_guard lock(mutex_);
        sid_.reset();
    }
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObjectForKey(kSessionKey);
    defaults.synchronize();
}

// setSignedUpName changes memory only; this call is what lets init() find the name at the next
// launch. With no name the key is removed.
void OVUserInfo::shareUserInfoSave() {
    Text name = signedUpName();
    auto& defaults = platform::UserDefaults::standard();
    if (name) {
        defaults.setString(*name, kSignedUpNameKey);
    } else {
        defaults.removeObjectForKey(kSignedUpNameKey);
    }
    defaults.synchronize();
}

std::string OVUserInfo::sid() const {
    std::lock_guard lock(mutex_);
    // An empty id counts as none held and triggers the reload too. sid_ is mutable so that this
    // const getter can keep what it read.
    if (!sid_ || sid_->empty()) {
        platform::Value stored = platform::UserDefaults::standard().objectForKey(kSessionKey);
        if (stored.isText()) sid_ = stored.text();
    }
    return nonEmptyOrBlank(sid_);
}

void OVUserInfo::setSid(const Text& sid) {
    {
        std::lock_guard lock(mutex_);
        // An unchanged id returns here, which spares the write to user defaults.
        if (sid_ && sid && *sid_ == *sid) return;
        if (!sid_ && !sid) return;
        sid_ = sid;
    }
    auto& defaults = platform::UserDefaults::standard();
    if (sid) {
        defaults.setString(*sid, kSessionKey);
    } else {
        defaults.removeObjectForKey(kSessionKey);
    }
    defaults.synchronize();
}

OVUserInfo::Text OVUserInfo::signedUpName() const {
    std::lock_guard lock(mutex_);
    return signedUpName_;
}

void OVUserInfo::setSignedUpName(const Text& name) {
    if (!name) return;
    std::lock_guard lock(mutex_);
    signedUpName_ = name;
}

OVUserInfo::Text OVUserInfo::pushKey() const {
    std::lock_guard lock(mutex_);
    return pushKey_;
}

void OVUserInfo::setPushKey(const Text& pushKey) {
    std::lock_guard lock(mutex_);
    pushKey_ = pushKey;
}

int64_t OVUserInfo::pattern() const {
    std::lock_guard lock(mutex_);
    return pattern_;
}

void OVUserInfo::setPattern(std::optional<int64_t> pattern) {
    std::lock_guard lock(mutex_);
    pattern_ = pattern.value_or(0);
}

std::optional<int64_t> OVUserInfo::accountPattern() const {
    // 0 means no pattern and also tests false, so it falls through to the store. With 0 here and
    // 1234 in the row the result is 1234; with no row's record it is 0; a failed read gives no
    // value.
    if (const int64_t own = pattern()) return own;
    const auto lookup = storedUserLookup();
    const StoredUser stored = lookup ? lookup(signedUpName()) : StoredUser{};
    if (stored.failed) return std::nullopt;
    return stored.user ? stored.user->pattern() : 0;
}

bool OVUserInfo::isOpenDisturb() const {
    std::lock_guard lock(mutex_);
    return isOpenDisturb_;
}

void OVUserInfo::setIsOpenDisturb(bool on) {
    std::lock_guard lock(mutex_);
    isOpenDisturb_ = on;
}

bool OVUserInfo::sessionFailure() const {
    std::lock_guard lock(mutex_);
    return sessionFailure_;
}

void OVUserInfo::setSessionFailure(bool failed) {
    std::lock_guard lock(mutex_);
    sessionFailure_ = failed;
}

OVUserInfo::Picture OVUserInfo::head_img() const {
    std::lock_guard lock(mutex_);
    return headImg_;
}

void OVUserInfo::setHead_img(Picture image) {
    // Read before taking the lock: it goes through the user-centre session.
    Text address = head_pic();
    std::lock_guard lock(mutex_);
    // Compares pointers, not pixels: the same picture decoded twice counts as new.
    if (headAssigned_ && image == headImg_) return;
    if (headAssigned_) {
        isLoadHeaderSuc_ = true;
        // A missing address counts as not default.
        isTheDefaultHeader_ =
            address && (*address == kDefaultHeadPicURL1 || *address == kDefaultHeadPicURL2);
    }
    headImg_ = std::move(image);
    headAssigned_ = true;
}

bool OVUserInfo::isLoadHeaderSuc() const {
    std::lock_guard lock(mutex_);
    return isLoadHeaderSuc_;
}

void OVUserInfo::setIsLoadHeaderSuc(bool v) {
    std::lock_guard lock(mutex_);
    isLoadHeaderSuc_ = v;
}

bool OVUserInfo::isTheDefaultHeader() const {
    std::lock_guard lock(mutex_);
    return isTheDefaultHeader_;
}

void OVUserInfo::setIsTheDefaultHeader(bool v) {
    std::lock_guard lock(mutex_);
    isTheDefaultHeader_ = v;
}

// No value and "" come out alike here, which lets logined() test with empty() alone.
std::string OVUserInfo::q() const {
    return nonEmptyOrBlank(sessionField(SessionField::q));
}

std::string OVUserInfo::t() const {
    return nonEmptyOrBlank(sessionField(SessionField::t));
}

std::string OVUserInfo::qid() const {
    return nonEmptyOrBlank(sessionField(SessionField::qid));
}

// Unlike q, t and qid, this and the getters below keep no value distinct from an empty text.
OVUserInfo::Text OVUserInfo::username() const {
    return sessionField(SessionField::username);
}

OVUserInfo::Text OVUserInfo::nickname() const {
    return sessionField(SessionField::nickname);
}

OVUserInfo::Text OVUserInfo::loginemail() const {
    return sessionField(SessionField::loginemail);
}

OVUserInfo::Text OVUserInfo::head_pic() const {
    return sessionField(SessionField::head_pic);
}
