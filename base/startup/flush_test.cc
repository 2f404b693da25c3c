// The flush registry: order, registration during a flush, and flushes that
// never overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "base/startup/startup.h"

namespace brisko {
namespace {

// Flush functions stay registered for the rest of the process, so each test
// guards its own functions with a switch it turns off at its end.
TEST(Flush, RunsNewestFirstAndAddsRegisteredFunctionsToTheNextFlush) {
  std::mutex mutex;
  std::string order;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(mutex);
    order += what;
  };
  auto active = std::make_shared<std::atomic<bool>>(true);
  RegisterFlush([=] { if (*active) note("1"); });
  RegisterFlush([=] { if (*active) note("2"); });
  bool added = false;
  RegisterFlush([=, &added] {
    if (!*active) return;
    note("3");
    if (!added) {
      added = true;
      RegisterFlush([=] { if (*active) note("4"); });
    }
  });
  Flush();
  EXPECT_EQ(order, "321");
  order.clear();
  Flush();
  EXPECT_EQ(order, "4321");
  *active = false;
}

TEST(Flush, ConcurrentFlushesFollowOneAnotherAndEachRunsTheWholeList) {
  auto active = std::make_shared<std::atomic<bool>>(true);
  auto running = std::make_shared<std::atomic<int>>(0);
  auto overlap = std::make_shared<std::atomic<bool>>(false);
  auto runs = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 3; ++i) {
    RegisterFlush([=] {
      if (!*active) return;
      if (running->fetch_add(1) != 0) *overlap = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      running->fetch_sub(1);
      runs->fetch_add(1);
    });
  }
  std::thread first(Flush);
  std::thread second(Flush);
  // A registration while flushes run waits only for the list, never for
  // the functions.
  RegisterFlush([] {});
  first.join();
  second.join();
  EXPECT_FALSE(*overlap);
  EXPECT_EQ(*runs, 6);
  *active = false;
}

}  // namespace
}  // namespace brisko
