/*
 * Checks how posts reach observers, filtered by name and by the sender's address, and how a
 * registration ends. addObserver returns a token that owns the registration: destroying, resetting
 * or overwriting the token removes the observer. Several tests change the registrations from
 * inside a delivery, or post again from there, to fix what a running post may still call. The last
 * group uses threads to show that removal waits for a call in progress and that posts are neither
 * lost nor doubled.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::ObserverToken;
using foundation::Value;

namespace {

// The observer captures this, so a Counter must stay at the same address while its token is
// active.
struct Counter {
  int calls = 0;
  ObserverToken observe(NotificationCenter& center, std::string name, const void* object) {
    return center.addObserver(std::move(name), object, [this](const Notification&) { ++calls; });
  }
};

} // namespace

TEST(NotificationCenter, FiltersByNameAndObjectIdentity) {
  NotificationCenter center;
  int a = 0, b = 0;
  struct Case {
    std::string name;
    const void* object;
    int expectedCalls; // after posting "EndProcess" from a, from b and with no object
  };
  // A null object accepts a post from any sender. {"EndProcess", nullptr} hears all three posts,
  // while {"EndProcess", &a} hears just the first.
  const Case cases[] = {
      {"EndProcess", nullptr, 3},      {"EndProcess", &a, 1}, {"EndProcess", &b, 1},
      {"progressChanged", nullptr, 0}, {"", nullptr, 3},      {"", &a, 1},
  };
  // Sized once before registering, since growing the vector later would move the counters away
  // from the addresses their observers hold. The tokens are declared after it and so are destroyed
  // first.
  std::vector<Counter> counters(std::size(cases));
  std::vector<ObserverToken> tokens;
  for (size_t i = 0; i < std::size(cases); ++i)
    tokens.push_back(counters[i].observe(center, cases[i].name, cases[i].object));

  center.post("EndProcess", &a);
  center.post("EndProcess", &b);
  // With no sender, this post does not match the observers bound to a or b.
  center.post("EndProcess");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(counters[i].calls, cases[i].expectedCalls) << "case " << i;
}

TEST(NotificationCenter, DeliversUserInfoAndUserObject) {
  NotificationCenter center;
  Notification seen;
  auto token = center.addObserver("EndProcess", nullptr, [&](const Notification& n) { seen = n; });
  int self = 0;
  auto image = std::make_shared<int>(42);
  center.post("EndProcess", &self, foundation::Dictionary{{"percent", Value(7)}}, image);
  EXPECT_EQ(seen.name, "EndProcess");
  EXPECT_EQ(seen.object, &self);
  ASSERT_NE(seen.userInfo.get("percent"), nullptr);
  EXPECT_EQ(seen.userInfo.get("percent")->toInteger(), 7);
  // The static cast checks nothing at run time, so the receiver must name the type that was
  // posted.
  EXPECT_EQ(*std::static_pointer_cast<int>(seen.userObject), 42);
}

TEST(NotificationCenter, TokenRemovesOnDestructionResetAndMoveAssignment) {
  NotificationCenter center;
  Counter counter;
  {
    ObserverToken token = counter.observe(center, "n", nullptr);
    center.post("n");
  }
  // The token's scope has ended, so this post is not counted.
  center.post("n");
  EXPECT_EQ(counter.calls, 1);

  ObserverToken token = counter.observe(center, "n", nullptr);
  // Moving hands over the one registration, so the next post adds one call, not two.
  ObserverToken moved = std::move(token);
  EXPECT_FALSE(token.isActive());
  center.post("n");
  EXPECT_EQ(counter.calls, 2);
  // The new observer is registered before the assignment drops the old one. The count rising by
  // just one afterwards shows that the old one is gone.
  moved = counter.observe(center, "n", nullptr); // the old registration goes
  center.post("n");
  EXPECT_EQ(counter.calls, 3);
  moved.reset();
  center.post("n");
  EXPECT_EQ(counter.calls, 3);
}

TEST(NotificationCenter, TokenOutlivingItsCentreIsHarmless) {
  ObserverToken token;
  {
    NotificationCenter center;
    token = center.addObserver("n", nullptr, [](const Notification&) {});
  }
  // The token must notice that its centre was destroyed first; the reset below then has nothing to
  // unregister from.
  EXPECT_FALSE(token.isActive());
  token.reset();
}

TEST(NotificationCenter, RemovalDuringDeliveryStopsLaterObservers) {
  NotificationCenter center;
  std::vector<std::string> calls;
  ObserverToken second;
  ObserverToken first = center.addObserver("n", nullptr, [&](const Notification&) {
    calls.push_back("first");
    // The second observer was registered when the post began, so delivery has to check again
    // before calling it.
    second.reset();
    // Removal from inside the observer's own call must not wait for that call to end, unlike
    // removal from another thread, or it would wait for itself.
    first.reset(); // an observer may remove itself
  });
  second =
      center.addObserver("n", nullptr, [&](const Notification&) { calls.push_back("second"); });
  center.post("n");
  center.post("n");
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

TEST(NotificationCenter, ObserverAddedDuringDeliveryWaitsForTheNextPost) {
  NotificationCenter center;
  int lateCalls = 0;
  std::vector<ObserverToken> added;
  auto token = center.addObserver("n", nullptr, [&](const Notification&) {
    added.push_back(center.addObserver("n", nullptr, [&](const Notification&) { ++lateCalls; }));
  });
  center.post("n");
  EXPECT_EQ(lateCalls, 0);
  // This post also adds another observer, which again waits its turn, so just the one from the
  // first post runs.
  center.post("n");
  EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenter, PostingFromAnObserverNests) {
  NotificationCenter center;
  std::vector<std::string> order;
  auto outer = center.addObserver("outer", nullptr, [&](const Notification&) {
    order.push_back("outer");
    // Delivery must hold no plain lock while it calls observers, or this nested post would
    // deadlock.
    center.post("inner");
  });
  auto inner =
      center.addObserver("inner", nullptr, [&](const Notification&) { order.push_back("inner"); });
  center.post("outer");
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenter, RemovalWaitsForACallRunningOnAnotherThread) {
  NotificationCenter center;
  std::atomic<bool> inside{false}, finished{false};
  auto token = center.addObserver("n", nullptr, [&](const Notification&) {
    inside = true;
    // Keeps the call running long enough for the reset below to overlap it; a reset that did not
    // wait would find finished still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  std::thread poster([&] { center.post("n"); });
  // Without this wait the token could be reset before delivery began, and the test would show
  // nothing.
  while (!inside)
    std::this_thread::yield();
  token.reset();
  EXPECT_TRUE(finished); // what the observer captured may be destroyed now
  poster.join();
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrations) {
  NotificationCenter center;
  std::atomic<int> calls{0};
  auto token = center.addObserver("n", nullptr, [&](const Notification&) { ++calls; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        // Each round adds and removes an observer of another name, so the list changes while other
        // threads deliver "n".
        auto temporary = center.addObserver("other", nullptr, [](const Notification&) {});
        center.post("n");
      }
    });
  for (auto& t : threads)
    t.join();
  // Four threads posting 500 times each give 2000.
  EXPECT_EQ(calls, 2000);
}

TEST(NotificationCenter, DefaultCenterIsShared) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
