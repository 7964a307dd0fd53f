#pragma once

#include <QDialog>
#include <QString>

class Database;

// Inputs of the finder, set by the caller before each use and kept afterwards: the table and
// the column whose values are listed. Program constants, never user input.
namespace farkliolan {
extern QString tabloadi;
extern QString alanadi;
}  // namespace farkliolan

// Lists the different values one column already holds among the member's rows, with their
// counts, and returns the one the user picks.
class Tfrm_farkliolan : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_farkliolan(Database& db, QWidget* parent = nullptr);
  ~Tfrm_farkliolan() override;

  // Runs the window modally; "-1" when it was cancelled, else the current row's value.
  QString dosya_ara_modal();

 private:
  Database& db_;
};
