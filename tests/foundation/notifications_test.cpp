/*
 * Checks how the shared notification center delivers posts and how observer tokens end a
 * subscription. A post calls the matching observers synchronously on the posting thread, in the
 * order they were registered, and an observer lasts as long as its token. The first tests cover
 * name and sender matching and changes made from inside a callback; the later ones cover other
 * threads and the reset.
 */
#include "platform/foundation/notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/model/ov_notifications.h"
#include "tests/support/app_test.h"

namespace platform {
namespace {

using testsupport::AppTest;

class NotificationsTest : public AppTest {
  protected:
    NotificationCenter& center() { return NotificationCenter::shared(); }
};

TEST_F(NotificationsTest, ObserversGetNameSenderAndUserInfo) {
    int sender = 0;
    std::vector<std::string> seen;
    auto token = center().observe(kNotificationAppStateChange, [&](const Notification& n) {
        seen.push_back(n.userInfo["state"].text());
        // The sender is matched by address, so a local int is enough to stand for one.
        EXPECT_EQ(n.sender, &sender);
    });
    center().post(kNotificationAppStateChange, &sender, Value{{"state", "act"}});
    center().post("OTHER", &sender);
    EXPECT_EQ(seen, std::vector<std::string>{"act"});
}

TEST_F(NotificationsTest, SenderFilter) {
    int a = 0, b = 0;
    int fromA = 0, fromAny = 0;
    auto onlyA = center().observe("n", &a, [&](const Notification&) { ++fromA; });
    auto any = center().observe("n", [&](const Notification&) { ++fromAny; });
    // Of the three posts only this one has the sender the first observer asked for; the observer
    // without a filter gets all three, even the one with no sender.
    center().post("n", &a);
    center().post("n", &b);
    center().post("n");
    EXPECT_EQ(fromA, 1);
    EXPECT_EQ(fromAny, 3);
}

TEST_F(NotificationsTest, ObserverRemovedDuringAPostIsNotCalled) {
    std::vector<int> calls;
    // Declared before the first observer so that its callback can capture it, and filled in only
    // after that observer is registered, which puts it second in the calling order.
    std::optional<ObserverToken> second;
    auto first = center().observe("n", [&](const Notification&) {
        calls.push_back(1);
        second.reset();  // removes the next observer of this very post
    });
    second.emplace(center().observe("n", [&](const Notification&) { calls.push_back(2); }));
    auto third = center().observe("n", [&](const Notification&) { calls.push_back(3); });
    center().post("n");
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST_F(NotificationsTest, ObserverAddedDuringAPostWaitsForTheNextOne) {
    int late = 0;
    std::optional<ObserverToken> added;
    auto first = center().observe("n", [&](const Notification&) {
        // The check keeps the second post from registering another observer, so late counts the
        // calls of a single one.
        if (!added) added.emplace(center().observe("n", [&](const Notification&) { ++late; }));
    });
    center().post("n");
    EXPECT_EQ(late, 0);
    center().post("n");
    EXPECT_EQ(late, 1);
}

TEST_F(NotificationsTest, ObserverCanRemoveItselfAndPostAgain) {
    int calls = 0;
    // The token must exist before the callback that captures it; the assignment below then fills
    // it in.
    ObserverToken token;
    token = center().observe("n", [&](const Notification&) {
        ++calls;
        token.remove();
        center().post("n");  // no lock is held while calling, so re-entry is fine
    });
    center().post("n");
    // The inner post finds no observer left. If removal took effect only after the outer post, the
    // callback would call itself without end.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center().observerCount(), 0u);
}

TEST_F(NotificationsTest, DestroyedObserverIsNeverCalled) {
    struct Screen {
        explicit Screen(int* hits)
            : token(NotificationCenter::shared().observe(
                  kNotificationReloadData, [this, hits](const Notification&) { *hits += alive; })) {
        }
        int alive = 1;
        // Members are destroyed in reverse order, so the token, declared last, ends the
        // subscription while alive still exists. It is also built last, so a callback cannot see
        // alive before it is set.
        ObserverToken token;
    };
    int hits = 0;
    auto screen = std::make_unique<Screen>(&hits);
    center().post(kNotificationReloadData);
    screen.reset();
    center().post(kNotificationReloadData);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(center().observerCount(), 0u);
}

TEST_F(NotificationsTest, PostFromAWorkerRunsObserversOnThatWorker) {
    std::thread::id observedOn;
    auto token = center().observe(kNotificationPushRequestResult, [&](const Notification&) {
        observedOn = std::this_thread::get_id();
    });
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        center().post(kNotificationPushRequestResult);
    });
    // The join also makes the worker's writes to both ids visible here, so they need not be
    // atomic.
    worker.join();
    EXPECT_EQ(observedOn, workerId);
}

TEST_F(NotificationsTest, RemovalWaitsForACallInProgressOnAnotherThread) {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto token = std::make_unique<ObserverToken>(center().observe("n", [&](const Notification&) {
        entered = true;
        // The pause keeps the call in progress while the main thread removes the observer; a
        // removal that did not wait would return with finished still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    }));
    std::thread poster([&] { center().post("n"); });
    while (!entered) std::this_thread::yield();
    token.reset();
    // Once removal returns, the observer's owner may go away: its call must be over.
    EXPECT_TRUE(finished);
    // Joined only after the check, since the join alone would make finished true.
    poster.join();
}

TEST_F(NotificationsTest, ConcurrentPostsAndRemovals) {
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i) {
        posters.emplace_back([&] {
            while (!stop) center().post("n");
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Each token dies at the end of its turn, so 200 registrations and removals run against
        // four threads that keep posting. The number of calls depends on timing and is not
        // checked.
        auto token = center().observe("n", [&](const Notification&) { ++calls; });
    }
    stop = true;
    for (auto& t : posters) t.join();
    EXPECT_EQ(center().observerCount(), 0u);
}

TEST_F(NotificationsTest, ResetForgetsObservers) {
    int calls = 0;
    auto token = center().observe("n", [&](const Notification&) { ++calls; });
    center().resetForTesting();
    center().post("n");
    EXPECT_EQ(calls, 0);
    // The token outlives the registration it stood for, so it must report that and still be
    // destroyed without trouble.
    EXPECT_FALSE(token.isActive());
}

}  // namespace
}  // namespace platform
