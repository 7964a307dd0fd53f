#include "field_widgets.h"

#include "clock.h"
#include "editor_texts.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QValidator>
#include <algorithm>
#include <array>

using vehicle::BoxKind;
using vehicle::FieldBox;

namespace {

// Columns of group boxes on a tab page.
constexpr int kGroupColumns = 3;

// Limits what the user types without cutting what the program puts in: a loaded text may be
// longer than the limit, and the user may shorten it but not lengthen it.
class TypingLimit : public QValidator {
 public:
  TypingLimit(int limit, QLineEdit* box) : QValidator(box), limit_(limit), allowed_(limit) {
    // Any change, typed or not, lowers the allowance to the text's length.
    QObject::connect(box, &QLineEdit::textChanged, this, [this](const QString& text) {
      allowed_ = std::max<qsizetype>(limit_, std::min(allowed_, text.size()));
    });
  }
  void allowTextOf(const QString& text) { allowed_ = std::max<qsizetype>(limit_, text.size()); }
  State validate(QString& input, int&) const override {
    return input.size() <= allowed_ ? Acceptable : Invalid;
  }

 private:
  qsizetype limit_;
  qsizetype allowed_;
};

QWidget* createBox(const FieldBox& entry) {
  QWidget* box = nullptr;
  switch (entry.kind) {
    case BoxKind::Edit: {
      // A date column's text box gets the calendar button too.
      auto* edit = entry.type() == vehicle::ColumnType::Date ? new DateBox(DateBox::Kind::TextBox)
                                                             : new QLineEdit;
      if (entry.typingLimit > 0) edit->setValidator(new TypingLimit(entry.typingLimit, edit));
      box = edit;
      break;
    }
    case BoxKind::DropDown: {
      auto* list = new QComboBox;
      // Any typed text is taken as it is; the list itself never grows.
      list->setEditable(true);
      list->setInsertPolicy(QComboBox::NoInsert);
      // Inline completion would store the completed item instead of what was typed.
      list->setCompleter(nullptr);
      list->addItems(entry.choices);
      list->setCurrentIndex(-1);
      list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      list->setMinimumContentsLength(8);
      box = list;
      break;
    }
    case BoxKind::Memo: {
      auto* memo = new QPlainTextEdit;
      memo->setTabChangesFocus(true);
      memo->setFixedHeight(memo->fontMetrics().lineSpacing() * 4);
      box = memo;
      break;
    }
    case BoxKind::DatePicker:
      box = new DateBox;
      break;
    case BoxKind::CheckBox:
      box = new QCheckBox(entry.label);
      break;
  }
  box->setObjectName(entry.name);
  return box;
}

void setListText(QComboBox* list, const QString& text) {
  if (list->currentText() == text) return;
  // The matching item when there is one; the edit text in any case, so that a value outside
  // the list shows unchanged and a stale item never stays behind.
  list->setCurrentIndex(list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  list->setEditText(text);
}

}  // namespace

DateBox::DateBox(Kind kind, QWidget* parent) : QLineEdit(parent), kind_(kind) {
  dropDown_ = addAction(style()->standardIcon(QStyle::SP_ArrowDown), TrailingPosition);
  connect(dropDown_, &QAction::triggered, this, &DateBox::showCalendar);
}

void DateBox::showCalendar() {
  if (isReadOnly() || !isEnabled()) return;
  if (calendar_) calendar_->close();
  auto* calendar = new QCalendarWidget(this);
  calendar->setWindowFlags(Qt::Popup);
  calendar->setAttribute(Qt::WA_DeleteOnClose);
  const QDate shown = vehicle::readDate(text());
  calendar->setSelectedDate(shown.isValid() ? shown : today());
  auto picked = [this, calendar](QDate date) {
    pick(date);
    calendar->close();
  };
  connect(calendar, &QCalendarWidget::clicked, this, picked);
  connect(calendar, &QCalendarWidget::activated, this, picked);
  calendar->move(mapToGlobal(rect().bottomLeft()));
  calendar->show();
  calendar->setFocus();
  calendar_ = calendar;
}

void DateBox::pick(const QDate& date) {
  setText(vehicle::dateText(date));
  Q_EMIT textEdited(text());  // a picked date is the user's change like a typed one
}

void DateBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F4 ||
      (event->key() == Qt::Key_Down && event->modifiers() & Qt::AltModifier)) {
    showCalendar();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void DateBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ReadOnlyChange || event->type() == QEvent::EnabledChange)
    dropDown_->setEnabled(!isReadOnly() && isEnabled());
  QLineEdit::changeEvent(event);
}

FieldForm::FieldForm(QWidget* parent) : QTabWidget(parent) {
  const auto entries = vehicle::fieldBoxes();
  boxes_.resize(entries.size(), nullptr);
  labels_.resize(entries.size(), nullptr);
  const auto tabs = vehicle::tabs();
  for (int tab = 0; tab < int(tabs.size()); ++tab) {
    buildTab(tab);
    setTabVisible(tab, !tabs[size_t(tab)].hidden);
  }
  // Tab (focus) order follows the map, across groups.
  for (size_t i = 1; i < boxes_.size(); ++i) setTabOrder(boxes_[i - 1], boxes_[i]);
  setCurrentIndex(0);
}

// A page of group boxes in kGroupColumns columns: the first groups side by side, each later
// one under the column that is shortest so far, so that a page is no taller than it must be.
// Inside a group each box has a row of its own (label, box), unless it sits beside another box
// on that box's row.
void FieldForm::buildTab(int tab) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  std::array<QVBoxLayout*, kGroupColumns> columns{};
  std::array<int, kGroupColumns> heights{};
  for (QVBoxLayout*& column : columns) {
    column = new QVBoxLayout;
    row->addLayout(column);
  }
  const auto entries = vehicle::fieldBoxes();
  const auto groups = vehicle::groups();
  for (int g = 0; g < int(groups.size()); ++g) {
    if (groups[size_t(g)].tab != tab) continue;
    auto* frame = new QGroupBox(groups[size_t(g)].title);
    auto* layout = new QGridLayout(frame);
    layout->setVerticalSpacing(2);  // rows close together: a whole tab fits a laptop's screen
    QHash<QString, std::pair<int, int>> rowOf;  // box name -> (row, next free column)
    // Column 0 holds row captions; each box takes a label cell and a box cell after it.
    auto place = [&](size_t i, int row, int column) {
      const FieldBox& entry = entries[i];
      QWidget* box = createBox(entry);
      boxes_[i] = box;
      const FieldBox* anchor = entry.beside.isEmpty() ? nullptr : vehicle::findBox(entry.beside);
      const bool ownLabel = entry.kind != BoxKind::CheckBox && !entry.label.isEmpty() &&
                            !(anchor && anchor->label == entry.label);
      if (ownLabel) {
        auto* label = new QLabel(entry.label);
        label->setBuddy(box);
        layout->addWidget(label, row, column++);
        if (entry.hidden) label->hide();
        labels_[i] = label;
      }
      // A box without a label on a row of its own takes the label's cell too.
      const int span = !ownLabel && !anchor ? 2 : 1;
      layout->addWidget(box, row, column, 1, span);
      if (entry.hidden) box->hide();
      return column + span;
    };
    int rows = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].group != g || !entries[i].beside.isEmpty()) continue;
      if (!entries[i].rowCaption.isEmpty())
        layout->addWidget(new QLabel(entries[i].rowCaption), rows, 0);
      rowOf.insert(entries[i].name, {rows, place(i, rows, 1)});
      ++rows;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].group != g || entries[i].beside.isEmpty()) continue;
      auto& [row, next] = rowOf[entries[i].beside];
      next = place(i, row, next);
    }
    layout->setRowStretch(rows, 1);
    const auto shortest = std::min_element(heights.begin(), heights.end());
    columns[size_t(shortest - heights.begin())]->addWidget(frame);
    *shortest += frame->sizeHint().height();
  }
  for (QVBoxLayout* column : columns) column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  addTab(scroll, vehicle::tabs()[size_t(tab)].title);
  pages_.push_back(content);
}

QWidget* FieldForm::box(QStringView name) const {
  const FieldBox* entry = vehicle::findBox(name);
  return entry ? box(*entry) : nullptr;
}

QWidget* FieldForm::box(const FieldBox& entry) const {
  const auto entries = vehicle::fieldBoxes();
  const FieldBox* known = &entry;
  if (known < entries.data() || known >= entries.data() + entries.size())
    known = vehicle::findBox(entry.name);  // a copy of a map entry
  return known ? boxes_[size_t(known - entries.data())] : nullptr;
}

QLabel* FieldForm::label(QStringView boxName) const {
  const FieldBox* entry = vehicle::findBox(boxName);
  return entry ? labels_[size_t(entry - vehicle::fieldBoxes().data())] : nullptr;
}

void FieldForm::focusBox(QWidget* box) {
  if (const FieldBox* entry = vehicle::findBox(box->objectName())) setCurrentIndex(entry->tab);
  box->setFocus();
}

QString FieldForm::text(const FieldBox& entry) const {
  QWidget* widget = box(entry);
  switch (entry.kind) {
    case BoxKind::Edit:
    case BoxKind::DatePicker:
      return static_cast<QLineEdit*>(widget)->text();
    case BoxKind::DropDown:
      return static_cast<QComboBox*>(widget)->currentText();
    case BoxKind::Memo:
      return static_cast<QPlainTextEdit*>(widget)->toPlainText().replace(QStringLiteral("\n"),
                                                                         QStringLiteral("\r\n"));
    case BoxKind::CheckBox:
      break;
  }
  return {};
}

void FieldForm::setText(const FieldBox& entry, const QString& text) {
  QWidget* widget = box(entry);
  switch (entry.kind) {
    case BoxKind::Edit:
    case BoxKind::DatePicker: {
      auto* edit = static_cast<QLineEdit*>(widget);
      if (auto* limit = dynamic_cast<TypingLimit*>(const_cast<QValidator*>(edit->validator())))
        limit->allowTextOf(text);
      if (edit->text() != text) edit->setText(text);
      break;
    }
    case BoxKind::DropDown:
      setListText(static_cast<QComboBox*>(widget), text);
      break;
    case BoxKind::Memo: {
      auto* memo = static_cast<QPlainTextEdit*>(widget);
      const QString lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      if (memo->toPlainText() != lines) memo->setPlainText(lines);
      break;
    }
    case BoxKind::CheckBox:
      break;
  }
}

QString FieldForm::text(QStringView boxName) const {
  const FieldBox* entry = vehicle::findBox(boxName);
  return entry ? text(*entry) : QString();
}

void FieldForm::setText(QStringView boxName, const QString& text) {
  if (const FieldBox* entry = vehicle::findBox(boxName)) setText(*entry, text);
}

void FieldForm::clear(Boxes which) {
  for (const FieldBox& entry : vehicle::fieldBoxes())
    if (which == Boxes::All || entry.stored() == (which == Boxes::Stored)) setText(entry, {});
}

void FieldForm::setLocked(bool locked) {
  // A read-only box looks it: grey like the record number, not white like a box to type in.
  auto paint = [locked](QWidget* w) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base, locked ? arackayit::kLockedBoxColour : arackayit::kBoxColour);
    w->setPalette(palette);
  };
  for (const FieldBox& entry : vehicle::fieldBoxes()) {
    QWidget* widget = box(entry);
    switch (entry.kind) {
      case BoxKind::Edit:
      case BoxKind::DatePicker:
        static_cast<QLineEdit*>(widget)->setReadOnly(locked);
        paint(widget);
        break;
      case BoxKind::Memo:
        static_cast<QPlainTextEdit*>(widget)->setReadOnly(locked);
        paint(widget);
        break;
      case BoxKind::DropDown:
        widget->setEnabled(!locked);
        break;
      case BoxKind::CheckBox:
        break;
    }
  }
}

void FieldForm::applyNewVehicleDefaults(const NewVehicleValues& values) {
  for (const FieldBox& entry : vehicle::fieldBoxes()) {
    switch (entry.newValue) {
      case vehicle::NewValue::Literal:
        setText(entry, entry.newText);
        break;
      case vehicle::NewValue::Today:
        setText(entry, vehicle::dateText(values.today));
        break;
      case vehicle::NewValue::RecordNumber:
        setText(entry, values.recordNumber);
        break;
      case vehicle::NewValue::MemberShortName:
        setText(entry, values.memberShortName);
        break;
      case vehicle::NewValue::None:
        break;
    }
  }
}

void FieldForm::showNewRecordNumber(const QString& number) {
  for (const FieldBox& entry : vehicle::fieldBoxes())
    if (entry.newValue == vehicle::NewValue::RecordNumber) setText(entry, number);
}

void FieldForm::load(const ColumnValue& valueOf, const QLocale& locale) {
  for (const FieldBox& entry : vehicle::fieldBoxes()) {
    if (!entry.stored()) continue;
    const QVariant value = valueOf(entry.column->columnName());
    setText(entry, vehicle::displayText(entry.type(), value, locale));
  }
}

void FieldForm::load(const QVariantMap& row, const QLocale& locale) {
  load([&row](const QString& column) { return row.value(column); }, locale);
}

FieldForm::ShownTexts FieldForm::shownTexts() const {
  ShownTexts texts;
  for (const FieldBox& entry : vehicle::fieldBoxes())
    if (entry.stored()) texts.insert(entry.column->columnName(), text(entry));
  return texts;
}

FieldForm::Reading FieldForm::read(const vehicle::ColumnWidths& widths,
                                   const QLocale& locale) const {
  Reading reading;
  for (const FieldBox& entry : vehicle::fieldBoxes()) {
    if (!entry.stored()) continue;
    vehicle::BoundValue bound = vehicle::boundValue(entry, text(entry), widths, locale);
    if (!bound.ok()) return {{}, bound.error, box(entry)};
    reading.values.insert(entry.column->columnName(), bound.value);
  }
  return reading;
}
