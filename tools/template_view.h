#pragma once

// The designer's view of the filled template. Parsing, filling, laying out and painting run on
// a thread of the view's own, so that typing never waits for them: a newer text supersedes an
// older one (whose result is dropped), and the view always ends showing the latest text's
// result. The thread keeps the laid-out document and paints the part that is scrolled into view
// into an image; the window only draws that image.

#include "report_renderer.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QStringList>
#include <memory>

namespace report {

// What one render found in the text.
struct ViewSummary {
  QString error;  // the template does not parse: nothing else is set
  PageSetup page;
  QStringList unknown;
  QString plainText;
};

}  // namespace report

class TemplateView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TemplateView(QWidget* parent = nullptr);
  // Leaves a render in progress to end on its own thread; never waits for it.
  ~TemplateView() override;

  // Renders `text` filled with `data` (pictures from `folder`), superseding any earlier text.
  void render(const QString& text, const report::DataSet& data, const QString& folder);
  // The text has changed and its render will be asked for: a result still on its way is dropped.
  void supersede();
  // A render was asked for whose result has not been shown yet.
  bool isRendering() const { return shownGeneration_ != requestedGeneration_; }
  // The text of the document shown.
  const QString& toPlainText() const { return plainText_; }
  // The document shown, width × height in pixels.
  QSize documentSize() const { return documentSize_; }

 Q_SIGNALS:
  // The latest text's render is shown.
  void rendered(const report::ViewSummary& summary);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Shared;
  Q_INVOKABLE void takeResults();
  QRect visibleArea() const;
  void requestPicture();
  void takeRender(int generation, const report::ViewSummary& summary, QSize size);
  void takePicture(int generation, QRect area, const QImage& picture);
  void updateScrollBars();

  std::shared_ptr<Shared> shared_;
  int requestedGeneration_ = 0;
  int shownGeneration_ = 0;
  QString plainText_;
  QSize documentSize_;
  QImage picture_;  // a part of the document, at pictureArea_ in document pixels
  QRect pictureArea_;
  int pictureGeneration_ = 0;
  QRect requestedArea_;
};
