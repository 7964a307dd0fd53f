// How long the window's thread stalls during each command: the largest gap between the ticks of
// a 10 ms timer while the command runs, and the time until the command ended (the window it
// opens is shown, its rows are all there, or its message has been given). Against a server
// reached through a relay that holds every chunk 100 ms each way, and against a server paused
// (SIGSTOP) for the length of the command, with a 3 s timeout. Prints each gap as a ratio to the
// 50 ms goal and to the largest gap of the same timer in an idle window of the same run.
// Seeds (once) a member with 100,000 vehicles into a server kept under the folder; run by hand:
//   bench_window_stalls [folder] [rounds]   (default /tmp/galvora-bench-stalls, 3 rounds)
#include "database.h"
#include "failure_presenter.h"
#include "local_server.h"
#include "password_hash.h"
#include "report_preview.h"
#include "report_renderer.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "template_designer.h"
#include "test_environment.h"
#include "tfrm_arac2.h"
#include "tfrm_arackayit.h"
#include "tfrm_farkliolan.h"
#include "tfrm_kullanicikaydi.h"
#include "tfrm_login.h"
#include "vehicle_list_model.h"
#include "vehicle_pictures_tab.h"
#include "vehicle_seed.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Measures how long each user command blocks the window's thread. The measure is the largest gap
// between ticks of a precise 10 ms timer on that thread. main seeds the server and builds the
// program folder with templates, a camera picture and a QR listener that never answers. It takes
// an idle baseline, then runs Session::runAll once per round under two conditions: behind a
// DelayRelay thread, and with the server process stopped around each command. Each command goes
// through Session::command and measure, which time the command and collect the messages shown.
// Rounds are gathered per condition and printed as median and worst.
const QString kDatabase = QStringLiteral("vistakodata");
const QString kUser = QStringLiteral("galvora_bench");
const QString kPassword = QStringLiteral("bench-only-Password-1");
const QString kEmail = QStringLiteral("uye1@ornek.com.tr");
const QString kMemberPassword = QStringLiteral("Gizli.123");
constexpr int kVehicles = 100000;
constexpr int kMember = 1;
constexpr double kGoalMs = 50;
constexpr int kDelayMs = 100;
constexpr int kPausedTimeoutSeconds = 3;
// What a command leaves to the window's thread after it returns (rows, a deferred paint) counts.
constexpr int kSettleMs = 500;

// ---- the event loop without QTest::qWait's sleeps, which would stretch the gaps -------------

void spin(int ms) {
  // A nested loop keeps timers and posted events running on this thread for `ms` milliseconds, so
  // the meter's ticks keep arriving while waiting.
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Checks `done` every 2 ms inside a nested loop and quits once it holds or `timeoutMs` has passed.
// The result is `done` evaluated again after the loop, so a timeout returns false. If `done`
// already holds, the loop is never entered.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() > timeoutMs) loop.quit();
  });
  poll.start(2);
  if (!done()) loop.exec();
  return done();
}

// ---- the measurement ----------------------------------------------------------------------

// The largest gap between the ticks of a 10 ms timer on the window's thread.
class StallMeter {
 public:
  // A precise timer keeps ticks close to 10 ms, so a long gap reflects a busy thread rather than
  // coarse timer scheduling.
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  // Resets the baseline, so the first gap is measured from this call.
  void start() {
    clock_.start();
    last_ = 0;
    largest_ = 0;
    timer_.start(10);
  }
  // The final tick counts the time from the last timer tick to this call, so a stall that ended
  // just before stop is still seen. The value returned is in milliseconds.
  double stop() {
    tick();
    timer_.stop();
    return largest_;
  }

 private:
  // Nanoseconds become milliseconds. For example, ticks at 10.2 and 87.5 ms give a gap of 77.3 ms,
  // which replaces `largest_` if it is larger.
  void tick() {
    const double now = double(clock_.nsecsElapsed()) / 1e6;
    largest_ = std::max(largest_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0, largest_ = 0;
};

// `gapMs` covers the whole measured span, including the 50 ms lead-in and the settle time, not
// only the command's call.
struct Figure {
  double gapMs = 0;
  double endedMs = 0;  // until the command ended
  QString note;        // messages shown, or what went wrong
};

// What a command tells the measurement: that it ended before its call returns (a window it
// opened is shown), or that it did not end as it should have.
struct Command {
  QElapsedTimer clock;
  // Stays -1 until the first call to ended(), which is what lets the earliest end win.
  double endedMs = -1;
  QString note;
  // Only the first call counts. When closeWhenShown or waitLoaded marks the end inside `run`, it
  // wins over measure's own call after `run` returns.
  void ended() {
    if (endedMs < 0) endedMs = double(clock.nsecsElapsed()) / 1e6;
  }
};

// The meter starts 50 ms before the command, so a stall right at its start is caught. It stops
// kSettleMs after the command, so work left on the loop counts. If `run` never calls ended(),
// endedMs is the time `run` took to return.
Figure measure(ScriptedDialogs& dialogs, const std::function<void(Command&)>& run) {
  // Remembering the count lets only the messages shown during this command be reported.
  const qsizetype shownBefore = dialogs.shown.size();
  StallMeter meter;
  meter.start();
  spin(50);
  Command command;
  command.clock.start();
  run(command);
  command.ended();
  spin(kSettleMs);
  Figure figure{meter.stop(), command.endedMs, command.note};
  const QStringList shown = dialogs.shown.mid(shownBefore);
  // Messages are joined with " | ", cut to 90 characters and flattened to one line, so each
  // printed row stays on one line.
  if (!shown.isEmpty())
    figure.note += (figure.note.isEmpty() ? "" : "; ") + QStringLiteral("message: ") +
                   shown.join(QStringLiteral(" | ")).left(90).replace(u'\n', u' ');
  return figure;
}

// Runs `action`, which opens a modal window of class T; once that is shown the command has
// ended and the window is closed. Other modal windows (a waiting box) are left alone.
template <class T>
void closeWhenShown(Command& command, const std::function<void()>& action) {
  // The 2 ms poll fires from within the loop that `action` runs while its modal window is open, so
  // it can act before `action` returns. Rejecting the first visible T ends that loop. If no T ever
  // appears, the poll simply dies with this function.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<T*>(w); window && window->isVisible()) {
        poll.stop();
        command.ended();
        window->reject();
        return;
      }
  });
  poll.start(2);
  action();
}

// The default timeout is three minutes. Success marks the end and notes the model's row count. A
// timeout leaves the end unmarked and writes a note instead.
bool waitLoaded(Tfrm_arac2& list, Command& command, int timeoutMs = 180000) {
  if (!spinUntil([&] { return !list.isLoading(); }, timeoutMs)) {
    command.note = QStringLiteral("not loaded in time");
    return false;
  }
  command.ended();
  command.note = QStringLiteral("%1 rows").arg(list.model().rowCount());
  return true;
}

// ---- a relay that holds each chunk 100 ms each way --------------------------------------

sockaddr_un unixAddress(const QString& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // A path longer than sun_path is cut to fit and still terminated.
  qstrncpy(a.sun_path, QFile::encodeName(path).constData(), sizeof a.sun_path);
  return a;
}

// A Unix-socket proxy on its own thread. Each accepted client gets its own fresh connection to
// `target`. Every chunk read from either side is queued with a due time `delay` ms ahead and
// written to the other side once it is due. The wake pipe is how the destructor stops the thread.
class DelayRelay {
 public:
  DelayRelay(const QString& path, QString target, int delayMs)
      : target_(std::move(target)), delay_(delayMs) {
    // Removes a socket file left by an earlier run; otherwise bind would find the address in use.
    QFile::remove(path);
    const sockaddr_un a = unixAddress(path);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
      qFatal("no relay at %s", qPrintable(path));
    thread_ = std::thread([this] { run(); });
  }
  // One byte on the wake pipe makes poll return; the thread then closes its pairs and leaves. Only
  // after join are the shared descriptors closed, so the thread never polls a closed one.
  ~DelayRelay() {
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
    thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Chunk {
    Clock::time_point due;
    QByteArray bytes;
  };
  struct Pair {
    // fd[0] faces the relay's client and fd[1] the target server.
    int fd[2] = {-1, -1};         // client, server
    std::deque<Chunk> toward[2];  // bytes to write to fd[i]
    // Set when either side reads EOF or an error, or refuses a write. The pair is closed at the
    // end of that pass and its queued chunks are dropped.
    bool over = false;
  };

  void run() {
    std::vector<Pair> pairs;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      // The poll timeout is the time until the earliest due chunk plus 1 ms, so poll does not wake
      // just short of it. With nothing queued it waits indefinitely. For example, a chunk due in
      // 37.4 ms gives 37 + 1 = 38 ms; a past due time clamps to 0.
      auto next = Clock::time_point::max();
      for (const Pair& p : pairs)
        for (const auto& queue : p.toward)
          if (!queue.empty()) next = std::min(next, queue.front().due);
      int timeout = -1;
      if (next != Clock::time_point::max())
        timeout = int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() +
                   1));
      // Index 0 is the wake pipe and index 1 the listener. Then come two entries per pair in pair
      // order, which the read loop addresses as 2 + 2*i + side.
      std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Pair& p : pairs)
        for (int fd : p.fd) watched.push_back({fd, POLLIN, 0});
      // An interrupted or failed poll just starts a new pass.
      if (::poll(watched.data(), watched.size(), timeout) < 0) continue;
      if (watched[0].revents) break;
      // After an accept, `continue` starts a new pass that adds the new pair to `watched`. Reads
      // pending on other pairs are picked up by the next poll.
      if (watched[1].revents & POLLIN) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = unixAddress(target_);
        // If the target refuses, the client is closed at once, so it sees its connection end.
        if (client >= 0 && server >= 0 &&
            ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
          Pair pair;
          pair.fd[0] = client;
          pair.fd[1] = server;
          pairs.push_back(std::move(pair));
        } else {
          if (client >= 0) ::close(client);
          if (server >= 0) ::close(server);
        }
        continue;
      }
      for (size_t i = 0; i < pairs.size(); ++i) {
        Pair& p = pairs[i];
        for (int side = 0; side < 2; ++side) {
          // POLLHUP and POLLERR also lead to a read, whose 0 or error marks the pair over.
          if (!(watched[2 + 2 * i + size_t(side)].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t n = ::read(p.fd[side], buffer.data(), buffer.size());
          if (n <= 0) {
            p.over = true;
            continue;
          }
          // A chunk read from `side` is bound for the opposite side, due `delay` ms from now. Each
          // read becomes one chunk, so a reply split into many reads waits the full delay per
          // chunk only in parallel, not in sequence.
          p.toward[1 - side].push_back(
              {Clock::now() + std::chrono::milliseconds(delay_), QByteArray(buffer.data(), n)});
        }
      }
      const auto now = Clock::now();
      for (Pair& p : pairs)
        for (int side = 0; side < 2; ++side)
          while (!p.over && !p.toward[side].empty() && p.toward[side].front().due <= now) {
            const QByteArray& bytes = p.toward[side].front().bytes;
            // Repeats send until the whole chunk has gone; a refused write marks the pair over.
            for (qsizetype sent = 0; sent < bytes.size();) {
              // A side that went away must not end the program with SIGPIPE.
              const ssize_t n = ::send(p.fd[side], bytes.constData() + sent,
                                       size_t(bytes.size() - sent), MSG_NOSIGNAL);
              if (n <= 0) {
                p.over = true;
                break;
              }
              sent += n;
            }
            p.toward[side].pop_front();
          }
      // A side that ended ends the other one too.
      std::erase_if(pairs, [](Pair& p) {
        if (!p.over) return false;
        for (int fd : p.fd) ::close(fd);
        return true;
      });
    }
    // Pairs still open when the wake byte arrives are closed here. The listener and pipe belong to
    // the destructor.
    for (Pair& p : pairs)
      for (int fd : p.fd) ::close(fd);
  }

  QString target_;
  int delay_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// ---- seeding ------------------------------------------------------------------------------

bool seed(const LocalServer& server) {
  // Returns true without touching the data when ARACLAR already holds exactly kVehicles rows, so
  // reruns reuse the server kept in the folder. Otherwise it empties the tables, inserts the
  // member with a hashed password, then adds the vehicles. A connect result that converts to true
  // ends seeding, as with command's result below.
  SqlLink admin(server.adminLink(kDatabase));
  if (admin.connect()) return false;
  auto count = admin.query(QStringLiteral("SELECT COUNT(*) FROM ARACLAR"));
  if (count && count->next() && count->value(0).toLongLong() == kVehicles) return true;
  std::printf("seeding %d vehicles...\n", kVehicles);
  std::fflush(stdout);
  admin.command("TRUNCATE ARACLAR; TRUNCATE KULLANICILAR; TRUNCATE RESIMLER");
  const auto member = admin.execute(
      QStringLiteral("INSERT INTO KULLANICILAR (KAYITNO, SIRKETKODU, EMAIL, SIFRE, DURUM, "
                     "FIRMAADI, FIRMAKISAADI, CEPNO) VALUES (:K, :K, :E, :P, 'A', 'Örnek Oto', "
                     "'ÖRNEK', '0532')"),
      {{QStringLiteral(":K"), kMember},
       {QStringLiteral(":E"), kEmail},
       {QStringLiteral(":P"), hashPassword(kMemberPassword)}});
  if (!member) {
    std::printf("seeding failed: %s\n", qPrintable(member.failure().text));
    return false;
  }
  // `first` takes 1 and 50001, and each batch spans first to first + 49999, so the two batches
  // give exactly 100,000 rows. MARKASI cycles through twelve names by seq, two of which begin with
  // "MER", which the finder command narrows to.
  for (int first = 1; first <= kVehicles; first += 50000)
    if (auto failure = admin.command(
            vehicleSeedStatement(
                first, first + 49999,
                {{QStringLiteral("SIRKETKODU"), QStringLiteral("'%1'").arg(kMember)},
                 {QStringLiteral("MARKASI"),
                  QStringLiteral("ELT(1 + MOD(seq, 12), 'MERCEDES', 'MERCEDES-BENZ', 'MAZDA', "
                                 "'FORD', 'FIAT', 'RENAULT', 'TOFAŞ', 'OPEL', 'TOYOTA', "
                                 "'HONDA', 'HYUNDAI', 'VOLKSWAGEN')")}})
                .toUtf8())) {
      std::printf("seeding failed: %s\n", qPrintable(failure->text));
      return false;
    }
  return true;
}

// ---- fixtures -----------------------------------------------------------------------------

// A camera-like 4000 × 3000 picture: gradients and sensor noise, at a camera's quality.
void writeCameraJpeg(const QString& path) {
  // The fixed seed 7 makes the picture identical every run. bounded(24) - 12 gives noise from -12
  // to 11 on every channel, over a red gradient across, a green one down and a blue diagonal from
  // 64.
  QImage image(4000, 3000, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int noise = int(random.bounded(24)) - 12;
      line[x] = qRgb(std::clamp(x * 255 / 4000 + noise, 0, 255),
                     std::clamp(y * 255 / 3000 + noise, 0, 255),
                     std::clamp((x + y) * 127 / 7000 + 64 + noise, 0, 255));
    }
  }
  image.save(path, "JPEG", 92);
}

// The contract template, grown to about 800 KB with clauses that use the vehicle's fields.
QString largeTemplate(const QString& contract) {
  // Clauses are added until clauses plus contract reach 800 × 1024 QString characters. They are
  // inserted before the last "</body>", or at the end if there is none. Each clause carries its
  // number, so "Madde 1:" occurs once among them, which the designer command relies on.
  QString text = contract;
  QString clauses;
  for (int i = 1; clauses.size() + text.size() < 800 * 1024; ++i)
    clauses += QStringLiteral(
                   "<p>Madde %1: {{frxDBDataset1.PLAKASI}} plakalı {{frxDBDataset1.MARKASI}} "
                   "marka aracın satışı, alıcı ve satıcı arasında bu sözleşmede yazılı "
                   "şartlarla yapılmıştır; taraflar şartları okuyup kabul etmiştir.</p>\n")
                   .arg(i);
  const qsizetype body = text.lastIndexOf(QStringLiteral("</body>"));
  text.insert(body < 0 ? text.size() : body, clauses);
  return text;
}

// ---- one run of every command -----------------------------------------------------------

class Session {
 public:
  // `pause` and `resume` may be empty, in which case commands run with the server untouched.
  Session(Settings settings, std::function<void()> pause, std::function<void()> resume,
          QString folder, ScriptedDialogs& dialogs)
      : settings_(std::move(settings)),
        pause_(std::move(pause)),
        resume_(std::move(resume)),
        folder_(std::move(folder)),
        dialogs_(dialogs) {}

  // Runs `setup` and then `run` between pause and resume (when the session pauses the server);
  // only `run` is measured.
  Figure command(const std::function<void(Command&)>& run,
                 const std::function<void()>& setup = {}) {
    // The server is stopped before `setup`, so setup's work also meets a stopped server, but only
    // `run` is timed. The 100 ms after resume let late replies settle before the next command.
    if (pause_) pause_();
    if (setup) setup();
    Figure figure = measure(dialogs_, run);
    if (resume_) resume_();
    spin(100);
    return figure;
  }

  // Commands run in a fixed order, and later ones depend on state left by earlier ones: the shared
  // values, the vehicle picked, the editor's mode. An early return gives a shorter list, which
  // main's table prints as "-".
  QList<std::pair<QString, Figure>> runAll() {
    QList<std::pair<QString, Figure>> figures;
    const auto add = [&](const QString& name, const Figure& figure) {
      figures.append({name, figure});
      std::printf("  %-34s %9.0f ms  ended after %8.2f s  %s\n", qPrintable(name), figure.gapMs,
                  figure.endedMs / 1000, qPrintable(figure.note));
      std::fflush(stdout);
    };
    // Resetting the shared values makes every session start from the same state, whatever the
    // previous one left.
    resetSharedValues();
    shared().PROGRAMINCALISMAYERI = folder_;

    {
      Tfrm_login login(settings_);
      login.show();
      login.findChild<QLineEdit*>(QStringLiteral("edt_user"))->setText(kEmail);
      login.findChild<QLineEdit*>(QStringLiteral("edt_pass"))->setText(kMemberPassword);
      spin(100);
      // Sign-in counts as ended when a Tfrm_arac2 window is shown; that window is rejected at
      // once.
      add(QStringLiteral("sign-in"), command([&](Command& c) {
            closeWhenShown<Tfrm_arac2>(c, [&] { login.BitBtn1Click(); });
          }));
    }

    Database db(settings_);
    FailurePresenter::attach(db);
    if (!db.open()) {
      std::printf("  no connection\n");
      return figures;
    }
    // The remaining windows work as the seeded member, whose number is set directly here.
    shared().SIRKET = QString::number(kMember);
    shared().kullanici_kayitno = QString::number(kMember);
    shared().user = kEmail;
    shared().mydata = db.databaseName();

    {
      auto list = std::make_unique<Tfrm_arac2>(db);
      list->resize(1280, 800);
      add(QStringLiteral("opening the list (100,000)"), command([&](Command& c) {
            list->show();
            waitLoaded(*list, c);
          }));
      // A throwaway Command: waiting on it lets a retry finish between commands without being
      // timed.
      Command ready;
      waitLoaded(*list, ready);  // a failed load may have left a retry running
      add(QStringLiteral("keystroke search \"34 A\""), command([&](Command& c) {
            list->findChild<QLineEdit*>(QStringLiteral("edt_ara"))->setText(QStringLiteral("34 A"));
            waitLoaded(*list, c);
          }));
      waitLoaded(*list, ready);
      // Destroyed before the next command so that its setup builds a fresh list.
      list.reset();
      // Closed while its reader connects or reads, 150 ms after it opened.
      add(QStringLiteral("closing the list as it opens"),
          command(
              [&](Command&) {
                // The list was opened 150 ms earlier in untimed setup, so the gap measured is the
                // cost of closing and destroying it while it loads.
                list->close();
                list.reset();
              },
              [&] {
                list = std::make_unique<Tfrm_arac2>(db);
                list->show();
                spin(150);
              }));
    }

    auto first = db.read(QStringLiteral("bench"),
                         QStringLiteral("SELECT MIN(KAYITNO) FROM ARACLAR WHERE SIRKETKODU = :S"),
                         {{QStringLiteral(":S"), QString::number(kMember)}});
    // Ends the session early if no vehicle of the member can be read.
    if (!first || !first->next()) return figures;
    shared().arac_kayitno = first->value(0).toString();
    {
      auto editor = std::make_unique<Tfrm_arackayit>(db);
      editor->resize(1280, 800);
      add(QStringLiteral("opening a vehicle"), command([&](Command&) { editor->show(); }));
      // The commands after it start from the vehicle shown, whatever the opening met.
      if (editor->qry_arac().size() == 0) editor->Kayitgetir();
      editor->btn_degistirClick();
      add(QStringLiteral("saving the vehicle"), command([&](Command&) {
            // A queued true answers the confirmation the save may ask for; the answers are cleared
            // after the editor's commands.
            dialogs_.answers << true;
            editor->btn_kaydetClick();
          }));
      // The scripted file picker returns the camera picture, so the pictures button adds that 4000
      // × 3000 JPEG.
      dialogs_.fileNames = {folder_ + "/camera.jpg"};
      add(QStringLiteral("adding a 4000 x 3000 JPEG"),
          command([&](Command&) { editor->picturesTab()->BitBtn9()->click(); }));
      add(QStringLiteral("contract preview"), command([&](Command& c) {
            closeWhenShown<ReportPreview>(c, [&] { editor->BitBtn5Click(); });
          }));
      // The QR host is the silent listener, which accepts the request and never replies, so the
      // gap shows what waiting for it costs the thread.
      add(QStringLiteral("QR code, silent service"),
          command([&](Command&) { editor->BitBtn3Click(); }));
      dialogs_.answers.clear();
      editor->hide();
    }

    {
      // Both values are set before the finder is constructed.
      farkliolan::tabloadi = QStringLiteral("ARACLAR");
      farkliolan::alanadi = QStringLiteral("MARKASI");
      Tfrm_farkliolan finder(db);
      finder.show();
      spin(100);
      add(QStringLiteral("narrowing the finder \"MER\""), command([&](Command&) {
            finder.findChild<QLineEdit*>(QStringLiteral("edt_ara"))->setText(QStringLiteral("MER"));
          }));
    }

    {
      Tfrm_kullanicikaydi member(db);
      member.show();
      spin(100);
      member.findChild<QPushButton*>(QStringLiteral("btn_degistir"))->click();
      // A random slogan gives the save a change to write in every round.
      member.findChild<QLineEdit*>(QStringLiteral("edt_firmaslogani"))
          ->setText(QStringLiteral("En iyisi %1").arg(QRandomGenerator::global()->bounded(1000)));
      add(QStringLiteral("saving the member window"), command([&](Command&) {
            member.findChild<QPushButton*>(QStringLiteral("btn_kaydet"))->click();
          }));
    }

    {
      report::DataSet data;
      data.columns = QStringList{"KAYITNO", "PLAKASI", "MARKASI"};
      data.row = {{"KAYITNO", qlonglong(1)},
                  {"PLAKASI", QStringLiteral("34 ABC 123")},
                  {"MARKASI", QStringLiteral("TOFAŞ")}};
      auto designer = TemplateDesigner::open(folder_ + "/buyuk.fr3", data);
      // If the designer cannot open the large template, its command is left out of this session's
      // list.
      if (designer) {
        designer->show();
        // Typed inside a clause, where the text stays a template.
        QTextCursor cursor = designer->mem_sablon->textCursor();
        // Five characters past the start of "Madde 1:" puts the cursor right after "Madde", so
        // typing 'a' yields "Maddea", the text the view is waited for.
        cursor.setPosition(int(designer->text().indexOf(QStringLiteral("Madde 1:")) + 5));
        designer->mem_sablon->setTextCursor(cursor);
        spin(100);
        // Ends when the view shows the typed letter (after the pause in typing).
        add(QStringLiteral("typing in the designer (800 KB)"), command([&](Command&) {
              QTest::keyClick(designer->mem_sablon, Qt::Key_A);
              spinUntil(
                  [&] {
                    return designer->mem_gorunum->toPlainText().contains(QStringLiteral("Maddea"));
                  },
                  120000);
            }));
        designer->mem_sablon->document()->setModified(false);
      }
    }
    return figures;
  }

 private:
  Settings settings_;
  std::function<void()> pause_, resume_;
  QString folder_;
  ScriptedDialogs& dialogs_;
};

}  // namespace

int main(int argc, char** argv) {
  // The platform is chosen when QApplication is built, so it is set first. Offscreen lets the
  // benchmark run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  initTestEnvironment();
  const QStringList args = app.arguments().mid(1);
  const QString base = args.value(0, QStringLiteral("/tmp/galvora-bench-stalls"));

  LocalServer server(base + "/server");
  QString error;
  // Any failing step stops with its reason; seed reports its own reason on standard output instead
  // of through `error`.
  if (!server.initialise(&error) ||
      !server.start(&error, {"--innodb-buffer-pool-size=1G", "--innodb-log-file-size=512M",
                             "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0"}) ||
      !provisionDatabase(server, kDatabase, kUser, kPassword, &error) || !seed(server)) {
    std::printf("no benchmark server: %s\n", qPrintable(error));
    return 1;
  }

  // The program folder: the templates beside the program, a camera picture, a large template.
  QTemporaryDir folder;
  const QDir built(QCoreApplication::applicationDirPath());
  // A template missing beside the executable shows up as the open failure below.
  for (const char* name : {"aracsatissozlesmesi1.fr3", "aracbarkod.fr3"})
    QFile::copy(built.filePath(QLatin1String(name)), folder.filePath(QLatin1String(name)));
  writeCameraJpeg(folder.filePath("camera.jpg"));
  {
    QFile contract(folder.filePath("aracsatissozlesmesi1.fr3"));
    QFile large(folder.filePath("buyuk.fr3"));
    if (!contract.open(QIODevice::ReadOnly) || !large.open(QIODevice::WriteOnly)) {
      std::printf("no templates beside the program\n");
      return 1;
    }
    large.write(largeTemplate(QString::fromUtf8(contract.readAll())).toUtf8());
  }

  // A QR service that takes the request and never answers.
  QTcpServer silent;
  // Port 0 by default lets the system pick a free port, which the QR service URL then uses.
  silent.listen(QHostAddress::LocalHost);
  Settings settings;
  settings.database = kDatabase;
  settings.userName = kUser;
  settings.password = kPassword;
  settings.qrServiceHost = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
  settings.vehiclePageHost = QStringLiteral("https://www.ornek.com.tr");
  settings.dataFolder = folder.path();

  ScriptedDialogs dialogs;

  // Three seconds of an idle loop give the timer's own jitter, the divisor of the "x idle" column.
  StallMeter idle;
  idle.start();
  spin(3000);
  const double idleGap = idle.stop();
  std::printf("idle window: largest gap of the 10 ms timer %.1f ms\n", idleGap);

  // Each command runs in several rounds: a virtual machine alone pauses a process now and then
  // for some 50 ms, so the table gives the median round and the worst.
  const int rounds = qMax(1, args.value(1, QStringLiteral("3")).toInt());
  QList<QList<std::pair<QString, Figure>>> delayed, paused;
  for (int round = 1; round <= rounds; ++round) {
    std::printf("\nround %d of %d\n(a) server behind a relay holding every chunk %d ms each way:\n",
                round, rounds, kDelayMs);
    {
      // One relay per round: created before the session and destroyed after it, so its thread ends
      // with the round.
      DelayRelay relay(folder.filePath("relay.sock"), server.socketPath(), kDelayMs);
      Settings s = settings;
      s.socket = folder.filePath("relay.sock");
      delayed << Session(s, {}, {}, folder.path(), dialogs).runAll();
    }
    std::printf("\n(b) server paused (SIGSTOP) during each command, timeout %d s:\n",
                kPausedTimeoutSeconds);
    {
      Settings s = settings;
      s.socket = server.socketPath();
      s.timeoutSeconds = kPausedTimeoutSeconds;
      // Stops the server process before each command's setup and continues it after the command is
      // measured.
      const pid_t pid = pid_t(server.serverPid());
      paused << Session(
                    s, [pid] { ::kill(pid, SIGSTOP); }, [pid] { ::kill(pid, SIGCONT); },
                    folder.path(), dialogs)
                    .runAll();
    }
  }

  std::printf(
      "\nlargest stall of the window's thread over %d rounds (median, worst), as a ratio of the "
      "median to the %.0f ms goal and to the idle timer's own largest gap (%.1f ms); ended = "
      "until the command ended (median)\n",
      rounds, kGoalMs, idleGap);
  std::printf("%-34s | %-44s | %-44s\n", "command", "(a) 100 ms each way", "(b) server paused");
  // Takes the upper middle for even counts: sorted {40, 55, 70, 90} gives v[2] = 70. An empty list
  // gives 0.
  const auto median = [](QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v[v.size() / 2];
  };
  // Rows follow the longer first round of the two conditions, since an early return shortens a
  // run; the name comes from whichever run has that row.
  const qsizetype commands = std::max(delayed.first().size(), paused.first().size());
  for (qsizetype i = 0; i < commands; ++i) {
    const QString name =
        i < delayed.first().size() ? delayed.first()[i].first : paused.first()[i].first;
    std::printf("%-34s", qPrintable(name));
    // Collects row i from every round that reached it; a condition with none prints "-".
    for (const auto* run : {&delayed, &paused}) {
      QList<double> gaps, ended;
      for (const auto& round : *run)
        if (i < round.size()) {
          gaps << round[i].second.gapMs;
          ended << round[i].second.endedMs;
        }
      if (gaps.isEmpty()) {
        std::printf(" | %-44s", "-");
        continue;
      }
      const double gap = median(gaps);
      // For example, a median gap of 120 ms is 2.4x the 50 ms goal, and 10x an idle gap of 12 ms.
      std::printf(" | %5.0f ms (worst %4.0f) %5.1fx goal %4.0fx idle %6.2f s", gap,
                  *std::max_element(gaps.begin(), gaps.end()), gap / kGoalMs, gap / idleGap,
                  median(ended) / 1000);
    }
    std::printf("\n");
  }
  server.stop();
  return 0;
}
