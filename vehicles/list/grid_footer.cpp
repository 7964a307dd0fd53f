/*
 * Paints a summary row under a QTableView, with each column's summary text under that column's
 * header section, and offers a right-click menu that changes a column's summary kind. Geometry
 * comes entirely from the view's horizontal header, shifted by where the viewport starts inside
 * the footer. The constructor connects header, scroll bar and model signals to a repaint, so
 * nothing is cached between paints. Texts come from the model's summaryText; the menu writes the
 * chosen kind into the model's column and asks the model to recompute.
 */
#include "grid_footer.h"

#include "vehicle_list_model.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QTableView>

GridFooter::GridFooter(QTableView* view, VehicleListModel* model, QWidget* parent)
    : QWidget(parent), view_(view), model_(model) {
  setObjectName(QStringLiteral("footer"));
  // Every signal below only schedules a full repaint, so the layout is worked out again in each
  // paintEvent.
  const auto repaint = [this] { update(); };
  QHeaderView* header = view->horizontalHeader();
  connect(header, &QHeaderView::sectionMoved, this, repaint);
  connect(header, &QHeaderView::sectionResized, this, repaint);
  connect(header, &QHeaderView::sectionCountChanged, this, repaint);
  connect(header, &QHeaderView::geometriesChanged, this, repaint);
  connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
  connect(model, &VehicleListModel::summariesChanged, this, repaint);
  connect(model, &QAbstractItemModel::modelReset, this, repaint);
}

QSize GridFooter::sizeHint() const { return {100, fontMetrics().height() + 8}; }

QRect GridFooter::cellRect(int column) const {
  const QHeaderView* header = view_->horizontalHeader();
  // A hidden section gives an empty rect, which both the painting and the menu skip.
  if (header->isSectionHidden(column)) return {};
  // sectionViewportPosition already accounts for scrolling and can be negative for columns
  // scrolled off to the left; the clip in paintEvent hides such parts.
  return {viewportLeft() + header->sectionViewportPosition(column), 0, header->sectionSize(column),
          height()};
}

// The header's sections start at the viewport's left edge, inside the view's frame.
int GridFooter::viewportLeft() const {
  return mapFromGlobal(view_->viewport()->mapToGlobal(QPoint(0, 0))).x();
}

QString GridFooter::textUnder(int column) const { return model_->summaryText(column); }

void GridFooter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  // The clip keeps cells from drawing outside the strip under the viewport while the view is
  // scrolled.
  painter.setClipRect(viewportLeft(), 0, view_->viewport()->width(), height());
  const QHeaderView* header = view_->horizontalHeader();
  painter.setPen(palette().color(QPalette::Mid));
  // Borders are drawn first for every column so that a text running on can paint over them in the
  // second pass.
  for (int column = 0; column < header->count(); ++column) {
    const QRect cell = cellRect(column);
    if (!cell.isEmpty()) painter.drawRect(cell.adjusted(0, 1, -1, -2));
  }
  painter.setPen(palette().color(QPalette::ButtonText));
  // Texts go in visual order, because running on needs the column that is on screen to the right,
  // not the next logical index.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    QRect cell = cellRect(column);
    const QString text = textUnder(column);
    if (cell.isEmpty() || text.isEmpty()) continue;
    // A text wider than its column ("K.SAYISI" under the narrow number column) runs on over
    // the empty cells to its right rather than being cut.
    const int wanted = fontMetrics().horizontalAdvance(text) + 6;
    // Example: a text needing 80 px under a 42 px column whose right neighbour is 60 px wide and
    // has no text gives a 102 px cell. The walk stops at the first neighbour with a text; hidden
    // neighbours are passed over without widening.
    int next = visual + 1;
    while (cell.width() < wanted && next < header->count() &&
           textUnder(header->logicalIndex(next)).isEmpty()) {
      const QRect neighbour = cellRect(header->logicalIndex(next++));
      if (!neighbour.isEmpty()) cell.setRight(neighbour.right());
    }
    const bool runsOn = cell.width() > cellRect(column).width();
    // Blanks the borders inside the widened cell so the lines do not cross the text.
    if (runsOn) painter.fillRect(cell.adjusted(1, 2, -2, -3), palette().color(QPalette::Button));
    // Still elided when the free neighbours do not give enough room.
    const QString shown = fontMetrics().elidedText(text, Qt::ElideRight, cell.width() - 6);
    painter.drawText(cell.adjusted(3, 0, -3, 0),
                     (runsOn ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, shown);
  }
}

void GridFooter::contextMenuEvent(QContextMenuEvent* event) {
  int column = -1;
  // Finds the first logical column whose rect holds the click; a click on the gap past the last
  // column opens no menu.
  for (int c = 0; c < view_->horizontalHeader()->count() && column < 0; ++c)
    if (cellRect(c).contains(event->pos())) column = c;
  if (column < 0) return;
  QMenu menu(this);
  // Parented to the menu so it is freed with it; it makes the six choices exclusive.
  auto* group = new QActionGroup(&menu);
  const QList<QPair<SummaryKind, QString>> choices{
      {SummaryKind::None, QStringLiteral("Yok")},
      {SummaryKind::Count, QStringLiteral("Sayı")},
      {SummaryKind::Sum, QStringLiteral("Toplam")},
      {SummaryKind::Min, QStringLiteral("En Küçük")},
      {SummaryKind::Max, QStringLiteral("En Büyük")},
      {SummaryKind::Average, QStringLiteral("Ortalama")}};
  for (const auto& [kind, title] : choices) {
    QAction* action = menu.addAction(title);
    action->setCheckable(true);
    action->setChecked(model_->columns()[column].summary == kind);
    group->addAction(action);
    // `kind` is copied in by name because a structured binding cannot be captured directly before
    // C++20.
    connect(action, &QAction::triggered, this, [this, column, kind = kind] {
      GridColumn& c = model_->column(column);
      c.summary = kind;
      // Only Count on the KAYITNO column gets the "K.SAYISI" prefix; every other choice clears
      // summaryText.
      const bool recordCount = kind == SummaryKind::Count && c.field == QLatin1String("KAYITNO");
      c.summaryText = recordCount ? QStringLiteral("K.SAYISI") : QString();
      model_->refreshSummaries();
    });
  }
  menu.exec(event->globalPos());
}
