#pragma once

#include "sql_link.h"

#include <functional>
#include <memory>

// A thread of its own that owns one link and runs the jobs handed to it there, one after the
// other, so that the thread which hands them over never waits on the network. A worker can be
// abandoned while a job runs: the link's socket is shut down, the job's statements fail at
// once, and the thread ends after its jobs on its own time, closing the link.
class LinkWorker {
 public:
  using Job = std::function<void(SqlLink& link)>;

  explicit LinkWorker(LinkSettings settings);
  // Tells the thread to end once its jobs are done; never waits for it.
  ~LinkWorker();
  LinkWorker(const LinkWorker&) = delete;
  LinkWorker& operator=(const LinkWorker&) = delete;

  void post(Job job);
  // Makes the statement under way fail at once; the link is not used again after its jobs.
  void abandon();

 private:
  struct State;
  std::shared_ptr<State> state_;
};
