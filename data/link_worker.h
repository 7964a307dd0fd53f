#pragma once

#include "sql_link.h"

#include <QtGlobal>
#include <functional>
#include <memory>

// A thread of its own that owns one link and runs the jobs handed to it there, one after the
// other, so that the thread which hands them over never waits on the network. Giving up
// belongs to a job: a job still waiting behind another is dropped without touching the link;
// only the job that runs has its statement stopped, by shutting down the link's socket. That
// link is then not used again: the thread ends after its jobs on its own time, closing it.
class LinkWorker {
 public:
  using Job = std::function<void(SqlLink& link)>;
  using JobId = quint64;

  explicit LinkWorker(LinkSettings settings);
  // Tells the thread to end once its jobs are done; never waits for it.
  ~LinkWorker();
  LinkWorker(const LinkWorker&) = delete;
  LinkWorker& operator=(const LinkWorker&) = delete;

  JobId post(Job job);

  // What giving up a job did.
  enum class GivenUp {
    BeforeItRan,   // it was still waiting: it never runs, the link goes on
    WhileRunning,  // its statement was stopped; the link is spent
    AfterItEnded,  // nothing
  };
  GivenUp giveUp(JobId job);

 private:
  struct State;
  std::shared_ptr<State> state_;
};
