// The record editor's own cost, as ratios to the bare statements through the same connection
// in the same run: opening a stored vehicle (query and filling the boxes) against the bare
// SELECT, and saving it (reading the boxes, the UPDATE, locking) against the bare UPDATE.
// Also the time to build the window. And the save the editor makes now, with its check that
// nobody changed the row meanwhile and its history rows, against the bare UPDATE, for a member
// with 100,000 vehicles, through the program's account and through the member's own account
// on its member schema. Runs against a throwaway server of its own.
#include "clock.h"
#include "database.h"
#include "failure_presenter.h"
#include "field_widgets.h"
#include "scripted_dialogs.h"
#include "shared_values.h"
#include "test_environment.h"
#include "test_server.h"
#include "tfrm_arackayit.h"
#include "vehicle_seed.h"
#include "vehicle_statements.h"
#include "vehicle_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median of `runs` timings of `step`, in microseconds; `prepare` runs untimed before each.
double medianMicros(int runs, const std::function<void()>& step,
                    const std::function<void()>& prepare = {}) {
  std::vector<double> times;
  times.reserve(size_t(runs));
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    QElapsedTimer clock;
    clock.start();
    step();
    times.push_back(double(clock.nsecsElapsed()) / 1000.0);
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[size_t(runs / 2)];
}

// A vehicle with every box filled, stored through the editor.
int storeSampleVehicle(Database& db) {
  shared().arac_kayitno.clear();
  Tfrm_arackayit editor(db);
  editor.FormShow();
  int index = 0;
  for (const vehicle::FieldBox& box : vehicle::fieldBoxes()) {
    if (!box.stored() || box.type() != vehicle::ColumnType::Text) continue;
    const QString text = QStringLiteral("ĞÜŞİÖÇ %1 'x'").arg(index++);
    editor.form().setText(box, text.left(box.column->width));
  }
  editor.form().setText(u"edt_kilometre", QStringLiteral("125000,5"));
  ScriptedDialogs dialogs;
  dialogs.answers << true;
  editor.btn_kaydetClick();
  return editor.edt_kayitno().text().toInt();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  initTestEnvironment();
  const int runs = argc > 1 ? std::max(11, atoi(argv[1])) : 301;

  TestServer& server = TestServer::instance();
  server.reset();
  Database db(server.settings());
  FailurePresenter::attach(db);
  if (!db.open()) return 1;
  shared().SIRKET = QString::number(server.addMember("bench@ornek.com.tr", "bench", "A", "BENCH"));
  shared().user = QStringLiteral("bench@ornek.com.tr");
  shared().mydata = db.databaseName();
  const int id = storeSampleVehicle(db);
  if (id <= 0) return 1;
  // The member's other vehicles, each with a row of history.
  server.exec(vehicleSeedStatement(
      1, 100000, {{QStringLiteral("SIRKETKODU"), QStringLiteral("'%1'").arg(shared().SIRKET)}}));
  server.exec(
      "INSERT INTO ARACGECMISI (ARACKAYITNO, SIRKETKODU, ISLEM, ALAN, ESKIDEGER, YENIDEGER, "
      "KULLANICI) SELECT KAYITNO, SIRKETKODU, 'DEGISIKLIK', 'TIPI', 'A', 'B', 'x' FROM ARACLAR");
  ScriptedDialogs dialogs;

  // Building the window: every tab, group and box of the field map.
  const double build = medianMicros(std::max(11, runs / 10), [&] { Tfrm_arackayit editor(db); });

  shared().arac_kayitno = QString::number(id);
  Tfrm_arackayit editor(db);
  editor.FormShow();
  const Bindings key = vehicle::vehicleKey(id, shared().SIRKET);
  const double bareSelect = medianMicros(
      runs, [&] { db.read(QStringLiteral("qry_arac"), vehicle::selectVehicleSql(), key); });
  // From empty boxes, as a new window opens.
  const double open = medianMicros(
      runs, [&] { editor.Kayitgetir(); }, [&] { editor.TEMIZLE(); });

  // The bare update binds what the editor would bind for the same boxes.
  const FieldForm::Reading reading = editor.form().read(vehicle::documentedWidths());
  const Bindings values =
      vehicle::updateBindings(reading.values, {shared().SIRKET, shared().user, today()}, id);
  const double bareUpdate =
      medianMicros(runs, [&] { db.write(QStringLiteral("Query1"), vehicle::updateSql(), values); });
  editor.btn_degistirClick();
  dialogs.answers << true;
  editor.btn_kaydetClick();  // the first save reads the column widths once
  const double save = medianMicros(
      runs,
      [&] {
        dialogs.answers << true;
        editor.btn_kaydetClick();
      },
      [&] { editor.btn_degistirClick(); });
  // Of which locking the boxes again after the save.
  const double lock = medianMicros(
      runs, [&] { editor.ekranikilitle(); }, [&] { editor.ekraniac(); });
  if (!dialogs.shown.isEmpty()) {
    std::fprintf(stderr, "unexpected message: %s\n", qPrintable(dialogs.shown.join(" | ")));
    return 1;
  }

  // Saves that change three columns, alternately to one and the other set of values, so that
  // every save writes three history rows.
  QVariantMap one = reading.values, other = reading.values;
  other.insert(QStringLiteral("TIPI"), QStringLiteral("BAŞKA TİP"));
  other.insert(QStringLiteral("MOTORNO"), QStringLiteral("M-ÇĞ-42"));
  other.insert(QStringLiteral("KILOMETRE"), 98765.5);
  const vehicle::SaveContext context{shared().SIRKET, shared().user, today()};
  struct Checked {
    double bare = 0, checked = 0, unchanged = 0;
    bool ok = false;
  };
  // The save without history and change check is the plain UPDATE on a table without the
  // server's history and version triggers; they are dropped for it and made again by the
  // upgrade script. Measured in turns, so that a busy moment of the machine weighs on both.
  // The editor's own save reads the version back as one more than it saw: without the
  // version's trigger every second save would find the row "changed" and read it again, so its
  // rounds keep that trigger (a few µs of the server's) and drop the history's alone.
  const auto withTriggers = [&](bool on, bool keepVersion = false) {
    if (!on) {
      server.exec(QStringLiteral("DROP TRIGGER IF EXISTS ARACLAR_GECMIS_DEGISIKLIK"));
      if (!keepVersion) server.exec(QStringLiteral("DROP TRIGGER IF EXISTS ARACLAR_SURUM"));
      return;
    }
    QFile script(QStringLiteral(":/db/upgrade.sql"));
    SqlLink admin(server.server().adminLink(db.databaseName()));
    if (!script.open(QIODevice::ReadOnly) || admin.connect() || admin.command(script.readAll()))
      std::fprintf(stderr, "the upgrade script failed\n");
  };
  const auto measureChecked = [&](Database& link) {
    Checked result;
    vehicle::VehicleStore store(link);
    int turn = 0;
    std::vector<double> bare, checked;
    bool saved = true;
    int historyWritten = 0;
    const auto historyRows = [&] {
      return server.scalar("SELECT COUNT(*) FROM ARACGECMISI WHERE ARACKAYITNO = :K", {{":K", id}})
          .toInt();
    };
    for (int round = 0; round < 4; ++round) {
      withTriggers(false);
      // The save as it was without them: the boxes' values bound, the plain UPDATE.
      bare.push_back(medianMicros(runs / 4 + 1, [&] {
        link.write(QStringLiteral("Query1"), vehicle::updateSql(),
                   vehicle::updateBindings(turn++ % 2 ? other : one, context, id));
      }));
      withTriggers(true);
      auto loaded = store.load(id, shared().SIRKET);
      if (!loaded || loaded->isEmpty()) return result;
      Rows seen = *loaded;
      const int before = historyRows();
      const int saves = runs / 4 + 1;
      checked.push_back(medianMicros(saves, [&] {
        auto written = store.update(turn++ % 2 ? other : one, context, id, &seen);
        saved = saved && written.outcome == vehicle::VehicleStore::Updated::Saved;
        seen = written.stored;
      }));
      historyWritten += historyRows() - before - 3 * saves;
      // A save that changes nothing: no history.
      if (round == 0) {
        const int unchangedBefore = historyRows();
        result.unchanged = medianMicros(runs / 4 + 1, [&] {
          auto written = store.update((turn + 1) % 2 ? other : one, context, id, &seen);
          saved = saved && written.outcome == vehicle::VehicleStore::Updated::Saved;
          seen = written.stored;
        });
        historyWritten += historyRows() - unchangedBefore;
      }
    }
    std::sort(bare.begin(), bare.end());
    std::sort(checked.begin(), checked.end());
    result.bare = (bare[1] + bare[2]) / 2;
    result.checked = (checked[1] + checked[2]) / 2;
    result.ok = saved && historyWritten == 0;
    return result;
  };
  // The same as the user sees it: the editor's save command (reading the boxes, the save,
  // locking the boxes) after three boxes were changed, with and without the triggers.
  struct EditorSaves {
    double without = 0, with = 0;
  };
  const auto measureEditor = [&](Database& link) {
    Tfrm_arackayit window(link);
    window.FormShow();
    int step = 0;
    const auto changeBoxes = [&] {
      window.btn_degistirClick();
      const bool odd = step++ % 2;
      window.form().setText(u"edt_tipi", odd ? QStringLiteral("BAŞKA TİP") : QStringLiteral("TİP"));
      window.form().setText(u"edt_motorno",
                            odd ? QStringLiteral("M-ÇĞ-42") : QStringLiteral("M-1"));
      window.form().setText(u"edt_kilometre",
                            odd ? QStringLiteral("98765,5") : QStringLiteral("125000,5"));
    };
    const auto saveCommand = [&] {
      dialogs.answers << true;
      window.btn_kaydetClick();
    };
    std::vector<double> without, with;
    for (int round = 0; round < 4; ++round) {
      withTriggers(false, true);
      without.push_back(medianMicros(runs / 4 + 1, saveCommand, changeBoxes));
      withTriggers(true);
      with.push_back(medianMicros(runs / 4 + 1, saveCommand, changeBoxes));
    }
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    return EditorSaves{(without[1] + without[2]) / 2, (with[1] + with[2]) / 2};
  };
  const EditorSaves programEditor = measureEditor(db);
  const Checked program = measureChecked(db);
  server.giveAccount(shared().SIRKET.toInt(), QStringLiteral("bench"));
  Database own(server.memberSchemaSettings().asMember(QStringLiteral("u%1").arg(shared().SIRKET),
                                                      QStringLiteral("bench")));
  FailurePresenter::attach(own);
  if (!own.open()) return 1;
  shared().arac_kayitno = QString::number(id);
  const EditorSaves memberEditor = measureEditor(own);
  const Checked member = measureChecked(own);
  if (!dialogs.shown.isEmpty()) {
    std::fprintf(stderr, "unexpected message: %s\n", qPrintable(dialogs.shown.join(" | ")));
    return 1;
  }
  if (!program.ok || !member.ok) {
    std::fprintf(stderr, "a checked save failed or wrote other history rows than three\n");
    return 1;
  }

  std::printf("runs: %d (medians)\n", runs);
  std::printf("build window:           %8.1f ms\n", build / 1000.0);
  std::printf("bare SELECT:            %8.1f us\n", bareSelect);
  std::printf("open (load + boxes):    %8.1f us   ratio %.2f (goal <= 4)\n", open,
              open / bareSelect);
  std::printf("bare UPDATE:            %8.1f us\n", bareUpdate);
  std::printf("save (boxes + UPDATE + lock): %8.1f us   ratio %.2f (goal <= 2)\n", save,
              save / bareUpdate);
  std::printf("  of which the lock:    %8.1f us;  without it ratio %.2f\n", lock,
              (save - lock) / bareUpdate);
  std::printf("member with 100,000 vehicles, saves changing three columns:\n");
  for (const auto& [label, figures] : {std::pair{"program's account", programEditor},
                                       std::pair{"member's own account", memberEditor}}) {
    std::printf(
        "  %-22s editor's save command without history %8.1f us, with %8.1f us   "
        "ratio %.2f (goal <= 1.3)\n",
        label, figures.without, figures.with, figures.with / figures.without);
  }
  for (const auto& [label, figures] :
       {std::pair{"program's account", program}, std::pair{"member's own account", member}}) {
    std::printf(
        "  %-22s save without (values bound, UPDATE, no triggers) %8.1f us, checked save with "
        "history "
        "%8.1f us   ratio %.2f "
        "(goal <= 1.3)\n",
        label, figures.bare, figures.checked, figures.checked / figures.bare);
    std::printf("  %-22s unchanged checked save %8.1f us (ratio %.2f)\n", "", figures.unchanged,
                figures.unchanged / figures.bare);
  }
  return 0;
}
