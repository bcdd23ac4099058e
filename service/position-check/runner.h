// Runs checks side by side, each on its own task, and collects their rows by a deadline: a check
// still busy then is stopped and reported as failed, so a silent peer never holds the run up.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "service/position-check/row.h"

namespace position::poscheck {

struct Job {
  std::string name;  // the row's name when the check gives none in time
  std::function<Row(std::stop_token)> run;
};

struct RunResult {
  std::vector<Row> rows;   // in the order of the jobs, each with its duration
  bool abandoned = false;  // some task was still running at the deadline and was left behind
};

RunResult RunParallel(std::vector<Job> jobs, std::chrono::steady_clock::time_point deadline);

}  // namespace position::poscheck
