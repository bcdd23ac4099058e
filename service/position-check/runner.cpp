#include "service/position-check/runner.h"

#include <memory>
#include <optional>
#include <thread>

#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::poscheck {
namespace {

using namespace std::chrono_literals;

// What a stopped check gets to wind down before it is left behind.
constexpr auto kGrace = 300ms;

// Shared with the tasks, which may outlive the run when one is abandoned.
struct Board {
  explicit Board(std::size_t jobs) : rows(jobs) {}

  syncutil::Mutex mutex;
  syncutil::CondVar done;
  std::vector<std::optional<Row>> rows GUARDED_BY(mutex);
  std::size_t finished GUARDED_BY(mutex) = 0;
  std::stop_source stop;
};

}  // namespace

RunResult RunParallel(std::vector<Job> jobs, std::chrono::steady_clock::time_point deadline) {
  const auto runStart = std::chrono::steady_clock::now();
  auto board = std::make_shared<Board>(jobs.size());
  std::vector<std::jthread> tasks;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    tasks.emplace_back([board, i, run = jobs[i].run] {
      const auto start = std::chrono::steady_clock::now();
      Row row = run(board->stop.get_token());
      row.took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      syncutil::MutexLock lock(board->mutex);
      board->rows[i] = std::move(row);
      ++board->finished;
      board->done.NotifyAll();
    });
  }

  RunResult result;
  {
    syncutil::MutexLock lock(board->mutex);
    auto all = [&]() REQUIRES(board->mutex) { return board->finished == jobs.size(); };
    if (!board->done.WaitUntil(board->mutex, deadline, all)) {
      board->stop.request_stop();
      board->done.WaitFor(board->mutex, kGrace, all);
    }
    result.abandoned = !all();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - runStart);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (board->rows[i]) {
        result.rows.push_back(*board->rows[i]);
      } else {
        Row row = Failed(jobs[i].name, "no result within " + std::to_string(took.count()) +
                                           " ms: the peer does not answer");
        row.took = took;
        result.rows.push_back(std::move(row));
      }
    }
  }
  for (auto& t : tasks) {
    if (result.abandoned) {
      t.detach();  // the process ends without waiting for it
    } else {
      t.join();
    }
  }
  return result;
}

}  // namespace position::poscheck
