#include "template_view.h"

#include "background_work.h"
#include "qt_thread.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// One viewport height above and one below the visible part are painted too, so that scrolling
// shows text at once.
constexpr int kPaintedViewports = 3;

struct RenderJob {
  int generation = 0;
  QString text;
  report::DataSet data;
  QString folder;
};

struct PaintJob {
  int generation = 0;
  QRect area;
  qreal pixelRatio = 1;
};

struct Rendered {
  int generation = 0;
  report::ViewSummary summary;
  QSize size;
};

struct Painted {
  int generation = 0;
  QRect area;
  QImage picture;
};

QImage paintArea(QTextDocument& document, const QRect& area, qreal pixelRatio) {
  QImage picture(area.size() * pixelRatio, QImage::Format_RGB32);
  picture.setDevicePixelRatio(pixelRatio);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
  painter.translate(-area.topLeft());
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = area;
  document.documentLayout()->draw(&painter, context);
  return picture;
}

}  // namespace

// Between the view and its thread: jobs one way, results the other, each only the latest. The
// thread keeps this alive, so the view may go while a render runs.
struct TemplateView::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<RenderJob> render;
  std::optional<PaintJob> paint;
  std::optional<Rendered> rendered;
  std::optional<Painted> painted;
  bool stop = false;
  TemplateView* view = nullptr;  // told of results; cleared when the view goes
  // Held while there is work to do or to end, so that the program's end waits for it.
  std::shared_ptr<BackgroundWork> running;

  // Tells the view on its own thread that a result is waiting. By name: the data goes through
  // this struct's own lock, which the thread checker sees.
  void poke() {
    if (view) QMetaObject::invokeMethod(view, "takeResults", Qt::QueuedConnection);
  }

  void run() {
    // Made, laid out, painted and deleted on this thread alone.
    std::unique_ptr<QTextDocument> document;
    int documentGeneration = 0;
    QString documentText;
    std::unique_lock lock(mutex);
    for (;;) {
      if (!stop && !render && !paint) running.reset();
      wake.wait(lock, [this] { return stop || render || paint; });
      if (stop) break;
      if (render) {
        RenderJob job = std::move(*render);
        render.reset();
        lock.unlock();
        Rendered result{job.generation, {}, {}};
        report::ParsedTemplate parsed = report::parseTemplate(job.text);
        if (!parsed.ok()) {
          // The view goes on showing the last text that parsed.
          result.summary.error = parsed.error;
        } else {
          result.summary.page = parsed.page;
          const report::Report filled(job.text, std::move(parsed), std::move(job.data), job.folder);
          result.summary.unknown = filled.unknownFields();
          const QRectF area = result.summary.page.layout().paintRect(QPageLayout::Millimeter);
          document.reset();
          document = filled.viewDocument(area.width() * 96 / 25.4);
          documentText = document->toPlainText();
        }
        documentGeneration = job.generation;
        if (document) result.size = document->size().toSize();
        result.summary.plainText = documentText;
        lock.lock();
        if (render) continue;  // superseded meanwhile
        rendered = std::move(result);
        poke();
        continue;
      }
      const PaintJob job = *paint;
      paint.reset();
      if (!document || job.generation != documentGeneration) continue;
      lock.unlock();
      Painted result{job.generation, job.area, paintArea(*document, job.area, job.pixelRatio)};
      lock.lock();
      painted = std::move(result);
      poke();
    }
    lock.unlock();
  }
};

TemplateView::TemplateView(QWidget* parent)
    : QAbstractScrollArea(parent), shared_(std::make_shared<Shared>()) {
  viewport()->setAutoFillBackground(false);
  shared_->view = this;
  // The thread is Qt's own, as the document's layout starts timers; the program's end waits
  // until it has ended completely, its fonts and caches gone too.
  std::thread([shared = shared_]() mutable {
    onQtThread([&] {
      shared->run();
      return true;
    });
    std::shared_ptr<BackgroundWork> running;
    {
      const std::lock_guard lock(shared->mutex);
      running = std::move(shared->running);
    }
    shared.reset();  // the last jobs' texts and pictures go before the token
  }).detach();
}

// Never waits: a render in progress ends on its own thread.
TemplateView::~TemplateView() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->view = nullptr;
    shared_->stop = true;
    if (!shared_->running) shared_->running = BackgroundWork::start();
  }
  shared_->wake.notify_all();
}

void TemplateView::render(const QString& text, const report::DataSet& data, const QString& folder) {
  supersede();
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->render = RenderJob{requestedGeneration_, text, data, folder};
    shared_->paint.reset();
    if (!shared_->running) shared_->running = BackgroundWork::start();
  }
  shared_->wake.notify_all();
}

void TemplateView::supersede() { ++requestedGeneration_; }

void TemplateView::takeResults() {
  std::optional<Rendered> rendered;
  std::optional<Painted> painted;
  {
    const std::lock_guard lock(shared_->mutex);
    rendered.swap(shared_->rendered);
    painted.swap(shared_->painted);
  }
  if (rendered) takeRender(rendered->generation, rendered->summary, rendered->size);
  if (painted) takePicture(painted->generation, painted->area, painted->picture);
}

void TemplateView::takeRender(int generation, const report::ViewSummary& summary, QSize size) {
  if (generation != requestedGeneration_) return;  // a newer text is on its way
  shownGeneration_ = generation;
  plainText_ = summary.plainText;
  documentSize_ = size;
  updateScrollBars();
  // The picture shown stays until the new one comes: no flicker while typing.
  requestedArea_ = QRect();
  requestPicture();
  Q_EMIT rendered(summary);
}

void TemplateView::takePicture(int generation, QRect area, const QImage& picture) {
  if (generation != shownGeneration_) return;
  picture_ = picture;
  pictureArea_ = area;
  pictureGeneration_ = generation;
  viewport()->update();
}

QRect TemplateView::visibleArea() const {
  return QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()),
               viewport()->size());
}

void TemplateView::requestPicture() {
  if (shownGeneration_ == 0 || documentSize_.isEmpty()) return;
  const QRect visible = visibleArea() & QRect(QPoint(0, 0), documentSize_);
  if (visible.isEmpty()) return;
  if (pictureGeneration_ == shownGeneration_ && pictureArea_.contains(visible)) return;
  if (requestedArea_.contains(visible)) return;
  const int extra = viewport()->height() * (kPaintedViewports - 1) / 2;
  requestedArea_ = visibleArea().adjusted(0, -extra, 0, extra) & QRect(QPoint(0, 0), documentSize_);
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->paint = PaintJob{shownGeneration_, requestedArea_, devicePixelRatioF()};
    if (!shared_->running) shared_->running = BackgroundWork::start();
  }
  shared_->wake.notify_all();
}

void TemplateView::updateScrollBars() {
  const QSize page = viewport()->size();
  verticalScrollBar()->setPageStep(page.height());
  verticalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(0, documentSize_.height() - page.height()));
  horizontalScrollBar()->setPageStep(page.width());
  horizontalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setRange(0, std::max(0, documentSize_.width() - page.width()));
}

void TemplateView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), Qt::white);
  if (!picture_.isNull())
    painter.drawImage(pictureArea_.topLeft() - visibleArea().topLeft(), picture_);
}

void TemplateView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
  requestPicture();
}

void TemplateView::scrollContentsBy(int, int) {
  viewport()->update();
  requestPicture();
}
