#pragma once

#include "db_result.h"
#include "row_store.h"
#include "sql_link.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A statement of the list with its values: what the list shows, and what a refresh re-runs.
struct ListQuery {
  QString sql;
  Bindings values;
  // The same query narrowed to the row :KAYITNO and the rows above :SONKAYITNO (those added
  // since), with the same values: what the editor may have changed is read again by it alone.
  // Empty: the query is only ever run whole.
  QString changedRowsSql{};
  bool newestFirst = false;  // its rows come by record number falling (else rising)
};

// How a field's text is to be read.
enum class FieldKind { Integer, Real, Date, DateTime, Time, Text };

struct ResultField {
  QString name;
  FieldKind kind = FieldKind::Text;
};

// One run of a list query: the rows the reader has read so far, handed to the window in
// batches. Rows stay valid for as long as the load lives.
class ListLoad {
 public:
  explicit ListLoad(ListQuery query) : query(std::move(query)) {}

  const ListQuery query;

  // What the reader has passed on since the last call: the fields (once, with the first
  // rows), the new rows, and whether the load is over.
  struct Batch {
    std::optional<QList<ResultField>> fields;
    std::vector<const std::uint8_t*> rows;
    bool finished = false;
    std::optional<DbFailure> failure;  // set when finished by a failure
  };
  Batch take();

  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  friend class ListReader;

  RowArena arena_;  // written by the reader thread only
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  Batch pending_;
  bool fieldsGiven_ = false;
  bool announced_ = false;  // the window has been told and has not taken the batch yet
};

// Reads list queries on a connection of its own, in a thread of its own, so that the first
// rows show while the rest stream in and a modal window does not stop the flow (a server
// drops a result that its client stops reading). A newer query gives up the older one by
// cancelling its link rather than reading its rest. Destroying the reader never waits for the
// network: a thread still inside a connect, which nothing can interrupt, is left to end on its
// own, with the state it works on.
class ListReader : public QObject {
  Q_OBJECT
 public:
  explicit ListReader(LinkSettings link, QObject* parent = nullptr);
  ~ListReader() override;

  // Starts `load`; a load still running or waiting is given up.
  void start(std::shared_ptr<ListLoad> load);
  // Gives up whatever runs, without starting anything.
  void stop();
  // The account's password was changed: the next connect uses the new one.
  void setPassword(const QString& password);

 Q_SIGNALS:
  // On the window's thread: `load` has a batch to take.
  void batchReady(std::shared_ptr<ListLoad> load);

 private:
  struct State;  // shared with the reader thread, which may outlive this object
  void customEvent(QEvent* event) override;

  std::shared_ptr<State> state_;
  std::thread thread_;
};
