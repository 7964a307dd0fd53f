#include "link_worker.h"

#include "link_threads.h"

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
  std::deque<Job> jobs;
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
        state->wake.wait(lock, [&] { return state->ending || !state->jobs.empty(); });
        if (state->jobs.empty()) break;
        job = std::move(state->jobs.front());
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

void LinkWorker::post(Job job) {
  const std::lock_guard lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  state_->wake.notify_one();
}

void LinkWorker::abandon() { state_->link.cancel(); }
