#pragma once

// The vehicle table ARACLAR and the record editor's field map, held as data: every column with
// its type and documented width, every box of the editor with its tab, group, label, kind,
// choice list and new-vehicle default. Load, save, clear, lock and the new-vehicle command all
// walk these tables, so a column, box or list is named in one place only. No widgets here.

#include "regional_text.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <span>

namespace vehicle {

enum class ColumnType { Integer, Text, Number, Date };

// Where insert and update take a column's value from.
enum class ColumnSource {
  Box,           // its box of the field map
  Database,      // KAYITNO: numbered by the database; the update selects the row by it
  Unset,         // KULLANICIKODU: NULL on insert, left alone by the update
  CompanyCode,   // the signed-in member's company code
  Fixed,         // the column's fixed text
  SignedInUser,  // the signed-in member's e-mail address
  Today,         // the date of the insert
  SaveDate,      // the date of the last save: set by the insert and by every update
};

struct TableColumn {
  const char* name;
  ColumnType type;
  int width = 0;  // text columns: the documented number of characters
  ColumnSource source = ColumnSource::Box;
  const char* fixed = nullptr;    // ColumnSource::Fixed: the value as text
  const char* caption = nullptr;  // UTF-8; a column without a box: how the history names it

  QString columnName() const { return QString::fromLatin1(name); }
};

// The 186 columns of ARACLAR in table order (statements that name columns by position rely
// on it).
std::span<const TableColumn> tableColumns();
const TableColumn* findColumn(QStringView name);

// The row's version, raised by the server on every update: invisible on the table (other
// programs' SELECT * leaves it out), named by the editor's reads and checked by its saves.
inline const QString kVersionColumn = QStringLiteral("SURUM");

enum class BoxKind { Edit, DropDown, Memo, DatePicker, CheckBox };

// What the new-vehicle command puts into a box.
enum class NewValue { None, Literal, Today, RecordNumber, MemberShortName };

struct Tab {
  QString title;
  bool hidden;  // exists with its boxes, but the user never sees it
};

struct Group {
  int tab;
  QString title;  // empty: an untitled frame
};

// One box of the editor, in tab (focus) order.
struct FieldBox {
  QString name;  // the widget's objectName
  BoxKind kind;
  QString label;  // the caption beside the box as shown (a check box: its own); empty: none
  const TableColumn* column = nullptr;  // nullptr: the box exists on the form only
  int tab = 0;
  int group = 0;
  bool hidden = false;
  int typingLimit = 0;  // characters the user may type; 0: no limit
  QStringList choices;  // drop-down items, in order
  NewValue newValue = NewValue::None;
  QString newText;     // NewValue::Literal
  QString beside;      // sits on the row of this box, right of it; empty: a row of its own
  QString rowCaption;  // a caption in front of the row ("1-")
  QString title;       // how messages name the box: its label, else its group or own caption

  bool stored() const { return column != nullptr; }
  ColumnType type() const { return column ? column->type : ColumnType::Text; }
};

std::span<const Tab> tabs();      // the eight tabs in order; the last, "Resim", has no boxes
std::span<const Group> groups();  // in tab order
std::span<const FieldBox> fieldBoxes();
const FieldBox* findBox(QStringView name);
const FieldBox* boxForColumn(QStringView column);
// How the history and the save's question name a column: its box's title, else its own
// caption; a column the program does not know keeps its name.
QString columnCaption(QStringView column);

// Column widths by column name. The editor reads them from the live schema; where a column is
// missing the documented width applies.
using ColumnWidths = QHash<QString, int>;
ColumnWidths documentedWidths();

// Numbers and dates in boxes, as every window writes them.
using regional::dateText;
using regional::numberText;
using regional::readDate;
using regional::readNumber;

// The message that names a box whose text is not a number.
QString notANumberMessage(const QString& boxTitle, const QString& text);

// A stored value as its box shows it; NULL gives the empty text.
QString displayText(ColumnType type, const QVariant& stored, const QLocale& locale = QLocale());

// A date and time as the boxes write dates, with the time of day after it.
QString dateTimeText(const QDateTime& moment, const QLocale& locale = QLocale());
// A value of the change history as the boxes show it. The server stores dates as 2017-03-05,
// date-times as 2017-03-05 14:30:00 and numbers with a decimal point; older rows hold
// 05.03.2017, 05.03.2017 14:30:00 and decimal commas. A text that is none of these stays as
// it is, and so does every value of a text column.
QString historyText(QStringView column, const QString& stored, const QLocale& locale = QLocale());

// A box's text as the value to bind, or a message naming the box when the text cannot be
// saved: not a number, not a date, or longer than its column.
struct BoundValue {
  QVariant value;
  QString error;
  bool ok() const { return error.isEmpty(); }
};
BoundValue boundValue(const FieldBox& box, const QString& text, const ColumnWidths& widths,
                      const QLocale& locale = QLocale());

// The values that insert and update give the columns without a box.
struct SaveContext {
  QString companyCode;
  QString user;
  QDate today;
};
QVariant fixedValue(const TableColumn& column, const SaveContext& context);

}  // namespace vehicle
