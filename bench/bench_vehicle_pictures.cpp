// Adding a vehicle picture from a file (decode, scale to 510 × 300, encode, write resim.JPG,
// insert, read back) as a ratio to the fastest command-line scaler on this machine doing only the
// decode-scale-encode of the same file to the same format in the same run (GraphicsMagick's
// `gm convert` and libvips' `vipsthumbnail`), and the peak memory of the add above idle. Runs
// against a throwaway server of its own; build it without sanitizers for meaningful figures.
#include <vips/vips8>

#include "database.h"
#include "failure_presenter.h"
#include "resize_image.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "test_environment.h"
#include "test_server.h"
#include "vehicle_pictures_tab.h"
#include "vips_runtime.h"

#include <spawn.h>
#include <sys/wait.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 7;

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// A field of /proc/self/status in kB.
long statusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
  return -1;
}

// Resets the process's peak resident size to its present size (Linux, clear_refs 5).
void resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct Run {
  double ms = 0;
  long peakKb = 0;  // the child's peak resident size
  bool ok = false;
};

// Runs a command under /usr/bin/time, which reports the command's own peak memory (a child
// spawned from this process would count this process's memory as its own).
Run runCommand(const QStringList& command, const QString& peakFile) {
  QStringList full{"/usr/bin/time", "-f", "%M", "-o", peakFile};
  full += command;
  std::vector<QByteArray> args;
  for (const QString& a : full) args.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run run;
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.ms = double(clock.nsecsElapsed()) / 1e6;
  QFile peak(peakFile);
  if (peak.open(QIODevice::ReadOnly)) run.peakKb = peak.readAll().trimmed().toLong();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// A camera-like picture: colour gradients, a fine texture and sensor noise of the given strength,
// saved at a camera's quality. Noise decides the file size and most of the decoding work.
void writeCameraJpeg(const QString& path, int width, int height, double noise) {
  using vips::VImage;
  const VImage xy = VImage::xyz(width, height);
  const VImage x = xy.extract_band(0), y = xy.extract_band(1);
  const VImage gradients = (x * (255.0 / width))
                               .bandjoin(y * (255.0 / height))
                               .bandjoin((x + y) * (127.0 / (width + height)) + 64);
  const VImage texture = ((x * 0.05).sin() + (y * 0.07).cos()) * 20.0;
  const VImage picture =
      (gradients + texture +
       VImage::gaussnoise(width, height, VImage::option()->set("sigma", noise)))
          .cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  picture.jpegsave(path.toUtf8().constData(), VImage::option()->set("Q", 92));
}

QImage qtPicture(const QString& cameraJpeg, int width, int height) {
  return QImage(cameraJpeg).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

struct Host {
  QHash<QString, QString> boxes{{"edt_plakasi", "06 BNC 06"}, {"edt_kayitno", "1"},
                                {"edt_markasi", "MERCEDES"},  {"edt_model", "2012"},
                                {"edt_tipi", "C180"},         {"EDT_SATICIPARABIRIMI", "TL"}};
  pictures::PictureHost host() {
    return {[this](const QString& name) { return boxes.value(name); }, [] { return false; }};
  }
};

void report(const char* name, const QString& file, const QString& folder, const QString& ending,
            pictures::VehiclePicturesTab& tab, ScriptedDialogs& dialogs) {
  const QString gmOut = folder + "/gm-out." + ending;
  const QString vipsOut = folder + "/vips-out." + ending;
  std::vector<double> add, scaleOnly, gm, vips;
  long addPeakKb = 0, gmPeakKb = 0, vipsPeakKb = 0;
  bool gmOk = true, vipsOk = true;
  const TEncoderType encoder = pictures::encoderForFileName(file);
  for (int i = 0; i < kRuns; ++i) {
    TestServer::instance().exec("DELETE FROM RESIMLER");
    dialogs.clear();
    dialogs.fileNames = {file};
    const long idleKb = statusKb("VmRSS");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    tab.BitBtn9()->click();
    add.push_back(double(clock.nsecsElapsed()) / 1e6);
    addPeakKb = std::max(addPeakKb, statusKb("VmHWM") - idleKb);
    if (!dialogs.shown.isEmpty() || tab.qry_resimler().size() != 1) {
      std::printf("%s: the add failed: %s\n", name, qPrintable(dialogs.shown.join(' ')));
      return;
    }
    clock.restart();
    ResizeImageToBytes(file, 510, 300, encoder);
    scaleOnly.push_back(double(clock.nsecsElapsed()) / 1e6);

    const QString peakFile = folder + "/peak.txt";
    const Run g = runCommand(
        {"gm", "convert", "-size", "1020x600", file, "-resize", "510x300!", gmOut}, peakFile);
    const Run v = runCommand({"vipsthumbnail", file, "-s", "510x300!", "-o", vipsOut}, peakFile);
    gm.push_back(g.ms);
    vips.push_back(v.ms);
    gmOk = gmOk && g.ok;
    vipsOk = vipsOk && v.ok;
    gmPeakKb = std::max(gmPeakKb, g.peakKb);
    vipsPeakKb = std::max(vipsPeakKb, v.peakKb);
  }
  const double gmMs = gmOk ? median(gm) : 1e300, vipsMs = vipsOk ? median(vips) : 1e300;
  const double fastest = std::min(gmMs, vipsMs);
  const char* reference = gmMs <= vipsMs ? "gm convert" : "vipsthumbnail";
  std::printf("%s (%s, %lld bytes)\n", name, qPrintable(QFileInfo(file).fileName()),
              qlonglong(QFileInfo(file).size()));
  std::printf(
      "  reference: gm convert %.0f ms%s (peak %ld MB), vipsthumbnail %.0f ms%s (peak %ld MB)\n",
      gmOk ? gmMs : 0.0, gmOk ? "" : " FAILED", gmPeakKb / 1024, vipsOk ? vipsMs : 0.0,
      vipsOk ? "" : " FAILED", vipsPeakKb / 1024);
  std::printf(
      "  add picture (decode, scale, encode, resim.JPG, insert, read back): %.2f x %s "
      "(%.0f ms)\n",
      median(add) / fastest, reference, median(add));
  std::printf(
      "  decode-scale-encode alone:                                      %.2f x %s "
      "(%.0f ms)\n",
      median(scaleOnly) / fastest, reference, median(scaleOnly));
  std::printf("  peak memory of the add above idle: %.1f MB\n", double(addPeakKb) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  initTestEnvironment();
  startVips();
  QTemporaryDir folder;
  const QString dir = folder.path();
  std::printf("making fixtures and starting a throwaway server...\n");
  const QString camera = dir + "/camera.jpg", noisy = dir + "/noisy-camera.jpg";
  const QString bmp = dir + "/scan.bmp", png = dir + "/shot.png";
  writeCameraJpeg(camera, 4000, 3000, 10);  // about 4 MB, a usual 12-megapixel camera file
  writeCameraJpeg(noisy, 4000, 3000, 18);   // about 6 MB, a dim scene at high sensitivity
  qtPicture(camera, 3000, 2000).convertToFormat(QImage::Format_RGB888).save(bmp, "BMP");
  qtPicture(camera, 2000, 1500).save(png, "PNG");

  auto& server = TestServer::instance();
  server.reset();
  shared().SIRKET = QString::number(server.addMember("bench@galvora.com.tr", "parola"));
  shared().user = QStringLiteral("bench@galvora.com.tr");
  shared().PROGRAMINCALISMAYERI = dir;
  Database db(server.settings());
  FailurePresenter::attach(db);
  if (!db.open()) return 1;
  ScriptedDialogs dialogs;
  Host host;
  pictures::VehiclePicturesTab tab(db, host.host());
  // One add to load the codecs and warm the connection.
  dialogs.fileNames = {png};
  tab.BitBtn9()->click();

  std::printf("medians of %d runs; ratios to the fastest command-line scaler\n\n", kRuns);
  report("4000 x 3000 camera JPEG", camera, dir, "jpg", tab, dialogs);
  report("4000 x 3000 noisy camera JPEG", noisy, dir, "jpg", tab, dialogs);
  report("3000 x 2000 BMP", bmp, dir, "bmp", tab, dialogs);
  report("2000 x 1500 PNG", png, dir, "png", tab, dialogs);
  return 0;
}
