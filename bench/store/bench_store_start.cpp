// A start on a phone whose album has grown: the app launched to its login screen, for an
// account seen before, on a store of 200,000 album rows (about 40 MB) and on one of 20.
// Each launch opens the store afresh, as a start of the process does; the file is in the
// page cache, as on a phone used a moment ago. The goal: the large store reaches the login
// screen within 1.1x of the small one's time, so a start does not grow with the album.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <utility>
#include <memory>
#include <string>

#include "app/account/ov_login_vc.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_user_info.h"
#include "app/service/app_configuration.h"
#include "app/shell/ov_app_delegate.h"
#include "app/shell/ov_app_hooks.h"
#include "bench/support/album_rows.h"
#include "bench/support/app_home.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform/ui/test_driver.h"
#include "tests/store/store_test_util.h"

namespace {

constexpr const char* kAccount = "alice@example.com";

// A loopback port bound but not listening: the launch's version check is refused at once.
struct RefusingPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    RefusingPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), n) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (fd >= 0) ::close(fd);
    }
};

struct Bench {
    std::filesystem::path home = benchsupport::benchHome("store-start");
    RefusingPort refusing;
    platform::TestDriver driver;

    Bench() {
        benchsupport::startAppIn(home);
        platform::setConsoleSink([](const std::string&) {});
        AppConfiguration config;
        const std::string local = "127.0.0.1:" + std::to_string(refusing.port);
        config.userCentreURL = "https://" + local + "/api.php?";
        config.serviceBaseURL = "https://" + local;
        config.logUploadURL = "http://" + local;
        AppConfiguration::set(config);
        OVAppHooks::install();
    }
    ~Bench() {
        OVDBTool::resetForTesting();
        std::filesystem::remove_all(home);
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

// The account's row and `rows` album records as the app writes them, the records in one
// transaction straight through SQLite (saving 200,000 one by one would take minutes).
bool fillStore(int rows) {
    OVDBTool::resetForTesting();
    storetest::removeStoreAsNewInstall(OVDBTool::databasePath());
    platform::UserDefaults::standard().setObject(platform::Value(std::string(kAccount)),
                                                 "signedUpName");
    OVUserInfo::resetForTesting();
    auto user = OVUserInfo::init();
    user->setSignedUpName(kAccount);
    if (!OVDBTool::saveUser(*user)) return false;
    OVDBTool::resetForTesting();

    return benchsupport::insertAlbumRows(kAccount, rows);
}

// One start on `file`, put in the store's place for it: the time from the launch until the
// login screen is on top, laid out.
double startOn(const std::filesystem::path& file, bool* reached) {
    Bench& b = bench();
    const std::filesystem::path store = OVDBTool::databasePath();
    std::filesystem::rename(file, store);
    // A new process: nothing of the store or the session is open yet.
    OVDBTool::resetForTesting();
    OVUserInfo::resetForTesting();
    auto delegate = std::make_shared<OVAppDelegate>();
    const auto start = std::chrono::steady_clock::now();
    platform::Application::shared().setDelegate(delegate);
    platform::Application::shared().launch(platform::Value());
    b.driver.settle();
    *reached = dynamic_cast<OVLoginVC*>(b.driver.topViewController()) != nullptr;
    const auto end = std::chrono::steady_clock::now();
    // What the launch left running ends before the next one.
    platform::globalQueue().waitIdle(10.0);
    platform::mainQueue().drain();
    platform::Application::shared().setDelegate(nullptr);
    OVDBTool::resetForTesting();
    std::filesystem::rename(store, file);
    return std::chrono::duration<double>(end - start).count();
}

// The two stores start in turn, the order swapped every time, so that whatever else the
// machine does weighs on both alike. The time is the large store's; the small one's and
// the ratio are counters.
void BM_StartToTheLoginScreen(benchmark::State& state) {
    bench();  // the benchmark's own home before any path is asked for
    const std::filesystem::path dir = OVDBTool::databasePath().parent_path();
    const std::filesystem::path small = dir / "small.sqlite", large = dir / "large.sqlite";
    for (const auto& [file, rows] : {std::pair{small, 20}, std::pair{large, 200000}}) {
        if (!fillStore(rows)) {
            state.SkipWithError("the store could not be filled");
            return;
        }
        std::filesystem::rename(OVDBTool::databasePath(), file);
    }
    state.counters["large_MB"] = double(std::filesystem::file_size(large)) / (1024 * 1024);
    double smallTotal = 0, largeTotal = 0;
    bool reached = true;
    for (auto _ : state) {
        bool a = false, c = false;
        double tSmall = 0, tLarge = 0;
        if (state.iterations() % 2 == 0) {
            tSmall = startOn(small, &a);
            tLarge = startOn(large, &c);
        } else {
            tLarge = startOn(large, &c);
            tSmall = startOn(small, &a);
        }
        reached = reached && a && c;
        smallTotal += tSmall;
        largeTotal += tLarge;
        state.SetIterationTime(tLarge);
    }
    if (!reached) state.SkipWithError("no login screen");
    const double n = double(state.iterations());
    state.counters["small_ms"] = smallTotal / n * 1000;
    state.counters["large_ms"] = largeTotal / n * 1000;
    state.counters["large_over_small"] = largeTotal / smallTotal;
}
BENCHMARK(BM_StartToTheLoginScreen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(150);

}  // namespace

BENCHMARK_MAIN();
