#pragma once

// The record editor's tabs and boxes, built from the field map, and the operations that walk
// the map over them: clear, lock, new-vehicle defaults, load and read.

#include "vehicle_fields.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QVariantMap>
#include <functional>
#include <vector>

class QLabel;

// A one-line date box with a drop-down calendar. Unlike a QDateEdit it can be empty; it holds
// the date as regional short-date text like every other date box. The two date pickers stay out
// of the focus highlight; a date text box with the calendar button is highlighted like any text
// box, and what is typed into it stays as typed.
class DateBox : public QLineEdit {
  Q_OBJECT
 public:
  enum class Kind { Picker, TextBox };
  explicit DateBox(Kind kind = Kind::Picker, QWidget* parent = nullptr);

  bool takesHighlight() const { return kind_ == Kind::TextBox; }

  // Opens the calendar under the box at the box's date, or today; not while read-only.
  void showCalendar();
  QCalendarWidget* calendar() const { return calendar_; }  // the open calendar, if any

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // F4 and Alt+Down open the calendar
  void changeEvent(QEvent* event) override;

 private:
  void pick(const QDate& date);

  Kind kind_;
  QAction* dropDown_;
  QPointer<QCalendarWidget> calendar_;
};

// What the new-vehicle command puts into the boxes besides fixed texts.
struct NewVehicleValues {
  QDate today;
  QString memberShortName;
  QString recordNumber;  // may come later, see FieldForm::showNewRecordNumber
};

// The editor's page control: the tabs of the field map with their group boxes, labels and
// boxes, each box named like its map entry. The boxes are its children.
class FieldForm : public QTabWidget {
  Q_OBJECT
 public:
  explicit FieldForm(QWidget* parent = nullptr);

  QWidget* page(int tab) const { return pages_.at(size_t(tab)); }  // the tab's content
  QWidget* box(QStringView name) const;
  QWidget* box(const vehicle::FieldBox& entry) const;
  QLabel* label(QStringView boxName) const;  // nullptr when the box has no label of its own
  // Shows the box's tab and puts the focus into the box.
  void focusBox(QWidget* box);

  // A box's text as the save reads it (a memo's lines joined with CR LF), and setting it; a
  // text set here is never cut by the box's typing limit. Check boxes have no text.
  QString text(const vehicle::FieldBox& entry) const;
  void setText(const vehicle::FieldBox& entry, const QString& text);
  QString text(QStringView boxName) const;
  void setText(QStringView boxName, const QString& text);

  // Every text, list, memo and date box empty, or only those with a column or without one;
  // the check box keeps its state.
  enum class Boxes { All, Stored, Unstored };
  void clear(Boxes which = Boxes::All);
  // Locked: text, memo and date boxes read-only and grey, drop-downs disabled.
  void setLocked(bool locked);

  void applyNewVehicleDefaults(const NewVehicleValues& values);
  void showNewRecordNumber(const QString& number);

  // Fills every box that has a column with the column's display text; a missing or NULL value
  // gives an empty box. The boxes without a column are left alone.
  using ColumnValue = std::function<QVariant(const QString& column)>;
  void load(const ColumnValue& valueOf, const QLocale& locale = QLocale());
  void load(const QVariantMap& row, const QLocale& locale = QLocale());

  // The text of every box that has a column, by column: what the boxes show. A save compares
  // with the texts shown after a load to find the boxes the user changed.
  using ShownTexts = QHash<QString, QString>;
  ShownTexts shownTexts() const;

  // The value to bind for every column that has a box, or the first box (in tab order) whose
  // text cannot be saved, with its message; then no values at all.
  struct Reading {
    QVariantMap values;
    QString error;
    QWidget* failedBox = nullptr;
    bool ok() const { return error.isEmpty(); }
  };
  Reading read(const vehicle::ColumnWidths& widths, const QLocale& locale = QLocale()) const;

 private:
  void buildTab(int tab);

  std::vector<QWidget*> pages_;
  std::vector<QWidget*> boxes_;  // in the order of vehicle::fieldBoxes()
  std::vector<QLabel*> labels_;
};
