// The runner collects every row by its deadline: a check that ends when stopped still gives its own
// row, a check that ignores the stop is reported as failed and left behind.
#include "service/position-check/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace position::poscheck {
namespace {

using namespace std::chrono_literals;

TEST(Runner, EveryJobGetsARowByTheDeadline) {
  // Released by the test once the run is over: the stubborn job then ends on its own.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();

  std::vector<Job> jobs = {
      {"quick", [](std::stop_token) { return Ok("quick", "done"); }},
      {"stoppable",
       [](std::stop_token stop) {
         std::promise<void> never;
         std::stop_callback wake(stop, [&] { never.set_value(); });
         never.get_future().wait();
         return Warning("stoppable", "stopped at the deadline");
       }},
      {"stubborn",
       [released](std::stop_token) {
         released.wait();
         return Ok("stubborn", "too late");
       }},
  };
  const RunResult r = RunParallel(std::move(jobs), std::chrono::steady_clock::now() + 50ms);
  release->set_value();

  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].name, "quick");
  EXPECT_EQ(r.rows[0].status, Status::Ok);
  EXPECT_EQ(r.rows[1].name, "stoppable");
  EXPECT_EQ(r.rows[1].status, Status::Warning);
  EXPECT_EQ(r.rows[1].reason, "stopped at the deadline");
  EXPECT_EQ(r.rows[2].name, "stubborn");
  EXPECT_EQ(r.rows[2].status, Status::Failed);
  EXPECT_NE(r.rows[2].reason.find("the peer does not answer"), std::string::npos);
  EXPECT_TRUE(r.abandoned);
}

TEST(Runner, JoinsWhenEveryJobEnded) {
  std::vector<Job> jobs;
  for (int i = 0; i < 8; ++i) {
    jobs.push_back({"job", [i](std::stop_token) { return Ok("job" + std::to_string(i), ""); }});
  }
  const RunResult r = RunParallel(std::move(jobs), std::chrono::steady_clock::now() + 60s);
  ASSERT_EQ(r.rows.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.rows[i].name, "job" + std::to_string(i));
  EXPECT_FALSE(r.abandoned);
}

}  // namespace
}  // namespace position::poscheck
