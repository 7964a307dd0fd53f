#include "link_worker.h"

#include "link_threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <mysql.h>

struct LinkWorker::State {
  explicit State(LinkSettings settings) : link(std::move(settings)) {}
  SqlLink link;  // used by the worker's thread only, but for cancel()
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<JobId, Job>> jobs;
  JobId nextId = 1;
  JobId running = 0;  // the job on the link now, 0 between jobs
  bool ending = false;
};

LinkWorker::LinkWorker(LinkSettings settings)
    : state_(std::make_shared<State>(std::move(settings))) {
  link_threads::started();
  std::thread([state = state_] {
    mysql_thread_init();
    for (;;) {
      Job job;
      {
        std::unique_lock lock(state->mutex);
        state->running = 0;
        state->wake.wait(lock, [&] { return state->ending || !state->jobs.empty(); });
        if (state->jobs.empty()) break;
        state->running = state->jobs.front().first;
        job = std::move(state->jobs.front().second);
        state->jobs.pop_front();
      }
      job(state->link);
    }
    state->link.disconnect();
    mysql_thread_end();
    link_threads::ended();
  }).detach();
}

LinkWorker::~LinkWorker() {
  const std::lock_guard lock(state_->mutex);
  state_->ending = true;
  state_->wake.notify_one();
}

LinkWorker::JobId LinkWorker::post(Job job) {
  const std::lock_guard lock(state_->mutex);
  const JobId id = state_->nextId++;
  state_->jobs.emplace_back(id, std::move(job));
  state_->wake.notify_one();
  return id;
}

LinkWorker::GivenUp LinkWorker::giveUp(JobId job) {
  // Under the lock the worker cannot move on to its next job: the cancellation meets the link
  // while this job, and no other, is on it.
  const std::lock_guard lock(state_->mutex);
  if (state_->running == job) {
    state_->link.cancel();
    return GivenUp::WhileRunning;
  }
  const auto waiting = std::find_if(state_->jobs.begin(), state_->jobs.end(),
                                    [job](const auto& queued) { return queued.first == job; });
  if (waiting == state_->jobs.end()) return GivenUp::AfterItEnded;
  state_->jobs.erase(waiting);
  return GivenUp::BeforeItRan;
}
