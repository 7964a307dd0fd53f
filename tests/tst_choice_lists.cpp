// Choice lists of the registration window: provinces and countries in their fixed order, the
// districts by their rule and in Turkish alphabetical order, each ending with one empty entry.
#include "choice_lists.h"
#include "test_environment.h"

#include <QLocale>
#include <QSet>
#include <QtTest>
#include <algorithm>

namespace {

// Any name other than "provinces" or "countries" yields the district list, so a data row with a
// misspelled list name quietly tests the districts.
QStringList listNamed(const QString& name) {
  if (name == "provinces") return provinceChoices();
  if (name == "countries") return countryChoices();
  return districtChoices();
}

}  // namespace

// Each slot with a matching _data slot runs once per data row; the rows name the list by a string
// that listNamed turns into the list itself.
class ChoiceListsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once, before the first test slot.
  void initTestCase() { initTestEnvironment(); }

  void shapeOfEachList_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("names");
    QTest::addColumn<bool>("namesUnique");
    // The count is of names only; the trailing empty entry is added at the check, so the 85
    // provinces make an 86-entry list.
    QTest::newRow("provinces") << "provinces" << 85 << true;
    QTest::newRow("countries") << "countries" << 140 << true;
    // The district count follows the data set (see districtCount).
    QTest::newRow("districts") << "districts" << -1 << false;
  }
  // The names, then exactly one empty entry; every name upper case and without stray blanks.
  void shapeOfEachList() {
    QFETCH(QString, list);
    QFETCH(int, names);
    QFETCH(bool, namesUnique);
    const QStringList entries = listNamed(list);
    // A negative count skips the size check, as the districts row does.
    if (names >= 0) QCOMPARE(entries.size(), names + 1);
    QCOMPARE(entries.last(), QString());
    // Together with the previous check, this keeps a blank entry from appearing anywhere but at
    // the end.
    QCOMPARE(entries.count(QString()), 1);
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // Skips the last entry, the empty one; the checks above have already returned on a list with
    // no entries.
    for (const QString& entry : entries.first(entries.size() - 1)) {
      QCOMPARE(entry, entry.trimmed());
      // Upper case is judged by the Turkish locale's rules rather than the default locale's.
      QCOMPARE(entry, turkish.toUpper(entry));
      QVERIFY2(!entry.contains("  "), qPrintable(entry));
    }
    // A set drops duplicates, so sizes match only when no name repeats; districts are not checked
    // because provinces share names.
    if (namesUnique) QCOMPARE(QSet<QString>(entries.begin(), entries.end()).size(), entries.size());
  }

  void rowsAtFixedPlaces_data() {
    QTest::addColumn<QString>("list");
    // With a negative value, counting starts from the end: the provinces list has 86 entries, so
    // -3 starts at 83 and takes YOZGAT, ZONGULDAK and the empty entry.
    QTest::addColumn<int>("from");  // negative: counted back from the end
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("provinces first")
        << "provinces" << 0 << QStringList{"İSTANBUL", "ADANA", "ADIYAMAN", "AFYON"};
    // BURSA before BURDUR shows that the fixed order is not the alphabet's.
    QTest::newRow("provinces out of alphabet")
        << "provinces" << 21 << QStringList{"BOLU", "BURSA", "BURDUR", "ÇANAKKALE"};
    QTest::newRow("provinces middle")
        << "provinces" << 39
        << QStringList{"HATAY", "IÇEL", "IGDIR", "ISPARTA", "IZMIR", "K.MARAS"};
    QTest::newRow("provinces last") << "provinces" << -3 << QStringList{"YOZGAT", "ZONGULDAK", ""};
    QTest::newRow("countries first")
        << "countries" << 0 << QStringList{"TÜRKİYE", "ALMANYA", "ABD", "ARJANTİN"};
    QTest::newRow("countries out of alphabet")
        << "countries" << 31 << QStringList{"FRANSA", "FİLİSTİN", "GAMBİYA"};
    QTest::newRow("countries middle")
        << "countries" << 45 << QStringList{"İNGİLTRE", "IRAK", "İRAN", "IRLANDA", "İSPANYA"};
    QTest::newRow("countries last")
        << "countries" << -5
        << QStringList{"YENİ ZELANDA", "YUNANİSTAN", "ZAMBİYA", "ZİMBABVE", ""};
    QTest::newRow("districts first")
        << "districts" << 0
        << QStringList{"ACIGÖL",          "ACIPAYAM",  "ADAKLI", "ADALAR",       "ADANA MERKEZ",
                       "ADIYAMAN MERKEZ", "ADİLCEVAZ", "AFŞİN",  "AFYON MERKEZ", "AĞAÇÖREN"};
    QTest::newRow("districts last")
        << "districts" << -7 << QStringList{"YÜKSEKOVA", "YÜREĞİL",          "ZARA", "ZEYTİNBURNU",
                                            "ZİLE",      "ZONGULDAK MERKEZ", ""};
  }
  void rowsAtFixedPlaces() {
    QFETCH(QString, list);
    QFETCH(int, from);
    QFETCH(QStringList, rows);
    const QStringList entries = listNamed(list);
    const qsizetype start = from >= 0 ? from : entries.size() + from;
    // mid stops at the list's end, so a row reaching past it fails the comparison instead of
    // reading out of range.
    QCOMPARE(entries.mid(start, rows.size()), rows);
  }

  // Code-point order would put Ç, Ğ, İ, Ö, Ş and Ü after every plain letter.
  void turkishOrder_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // A blank sorts before any letter, so the shorter name with a blank comes first.
    QTest::newRow("blank before a letter") << "ADANA MERKEZ"
                                           << "ADANAX";
    QTest::newRow("I before İ") << "ADIYAMAN MERKEZ"
                                << "ADİLCEVAZ";
    QTest::newRow("G before Ğ") << "AGZ"
                                << "AĞA";
    QTest::newRow("Ç before D") << "ÇORUM MERKEZ"
                                << "DADAY";
    QTest::newRow("Ğ before H") << "AĞRI MERKEZ"
                                << "AHLAT";
    QTest::newRow("İ before J") << "İZMİT"
                                << "JAN";
    QTest::newRow("Ö before P") << "ÖDEMİŞ"
                                << "PALU";
    QTest::newRow("Ş before T") << "ŞUHUT"
                                << "TAŞOVA";
    QTest::newRow("Ü before V") << "ÜZÜMLÜ"
                                << "VAKFIKEBİR";
  }
  void turkishOrder() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    // Both directions are checked so that a comparison returning the same sign either way cannot
    // pass.
    QVERIFY(compareTurkish(before, after) < 0);
    QVERIFY(compareTurkish(after, before) > 0);
  }

  // A chosen province's districts come first, in Turkish order; every entry of the whole list
  // stays, a name several provinces use as often as before, and the empty entry stays last.
  void districtsOfTheChosenProvinceFirst_data() {
    QTest::addColumn<QString>("province");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<int>("districts");
    // The number is how many of the province's own districts open the list; the strings are only
    // the first few of them.
    QTest::newRow("ANKARA") << "ANKARA" << QStringList{"AKYURT", "ALTINDAĞ", "AYAŞ"} << 25;
    QTest::newRow("short name AFYON")
        << "AFYON" << QStringList{"AFYON MERKEZ", "BAŞMAKÇI", "BAYAT"} << 18;
    QTest::newRow("older name IÇEL (Mersin), AYDINCIK of two provinces")
        << "IÇEL" << QStringList{"AKDENİZ", "ANAMUR", "AYDINCIK", "BOZYAZI"} << 14;
    // Rows with zero districts expect the whole list unchanged: a city with no districts, no
    // province, or a name with a trailing blank that is not trimmed into a match.
    QTest::newRow("without districts: AMMAN") << "AMMAN" << QStringList{} << 0;
    QTest::newRow("no province") << "" << QStringList{} << 0;
    QTest::newRow("free text") << "ANKARA " << QStringList{} << 0;
  }
  void districtsOfTheChosenProvinceFirst() {
    QFETCH(QString, province);
    QFETCH(QStringList, first);
    QFETCH(int, districts);
    const QStringList all = districtChoices();
    const QStringList ordered = districtChoicesFor(province);
    if (districts == 0) {
      QCOMPARE(ordered, all);
      return;
    }
    QCOMPARE(ordered.first(first.size()), first);
    const QStringList own = ordered.first(districts);
    // Strictly increasing, so no district appears twice within its own province's block.
    for (qsizetype i = 1; i < own.size(); ++i) QVERIFY(compareTurkish(own[i - 1], own[i]) < 0);
    // Plain sorting is enough here because only equality matters: both lists must hold the same
    // entries the same number of times, so a shared name such as AYDINCIK is moved, not copied or
    // lost.
    QStringList sortedAll = all, sortedOrdered = ordered;
    sortedAll.sort();
    sortedOrdered.sort();
    QCOMPARE(sortedOrdered, sortedAll);
    QCOMPARE(ordered.last(), QString());
    // After the province's own, the rest keeps the whole list's order.
    QStringList rest = ordered.mid(districts);
    // The loop stops before the last pair, so the trailing empty entry, which would sort first, is
    // never compared.
    for (qsizetype i = 1; i + 1 < rest.size(); ++i)
      QVERIFY(compareTurkish(rest[i - 1], rest[i]) <= 0);
  }

  void districtsSortedInTurkishOrder() {
    // Drops the empty entry; <= below allows a repeated name to stand twice in a row.
    const QStringList names = districtChoices().first(districtChoices().size() - 1);
    for (qsizetype i = 1; i < names.size(); ++i)
      QVERIFY2(compareTurkish(names[i - 1], names[i]) <= 0,
               qPrintable(names[i - 1] + " / " + names[i]));
  }

  void districtsNamedByRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("times");
    // Counts occurrences in the whole list, so names used by two provinces count 2 and excluded
    // centres count 0.
    QTest::newRow("centre of a province") << "ZONGULDAK MERKEZ" << 1;
    QTest::newRow("centre with Turkish letters") << "AĞRI MERKEZ" << 1;
    QTest::newRow("centre under the short name") << "AFYON MERKEZ" << 1;
    QTest::newRow("no long-name centre") << "AFYONKARAHİSAR MERKEZ" << 0;
    QTest::newRow("no bare centre") << "MERKEZ" << 0;
    QTest::newRow("district named after the centre") << "MERKEZEFENDİ" << 1;
    QTest::newRow("shared by Mersin and Yozgat") << "AYDINCIK" << 2;
    QTest::newRow("shared by Ankara and Adıyaman") << "GÖLBAŞI" << 2;
    QTest::newRow("shared by Denizli and Malatya") << "KALE" << 2;
    QTest::newRow("shared by Rize and Tokat") << "PAZAR" << 2;
    QTest::newRow("digits written out") << "ONDOKUZMAYIS" << 1;
    QTest::newRow("centre of a metropolitan province") << "ANTALYA MERKEZ" << 1;
    QTest::newRow("centre with a long name") << "KAHRAMANMARAŞ MERKEZ" << 1;
    QTest::newRow("no centre for İstanbul") << "İSTANBUL MERKEZ" << 0;
    QTest::newRow("no centre for Ankara") << "ANKARA MERKEZ" << 0;
    QTest::newRow("no centre for İzmir") << "İZMİR MERKEZ" << 0;
  }
  void districtsNamedByRule() {
    QFETCH(QString, name);
    QFETCH(int, times);
    QCOMPARE(districtChoices().count(name), times);
  }

  // One centre for every province but İstanbul, Ankara and İzmir, as in the program's older list;
  // the rest is printed so the list can be compared with it (929 names, 78 centres).
  void districtCount() {
    const QStringList names = districtChoices().first(districtChoices().size() - 1);
    // A centre is any name ending in " MERKEZ" with the blank, so MERKEZEFENDİ is not counted.
    const auto centres = std::count_if(
        names.begin(), names.end(), [](const QString& name) { return name.endsWith(" MERKEZ"); });
    QSet<QString> repeated;
    // Each repeated name is counted once however often it repeats, because the set keeps one copy.
    for (const QString& name : names)
      if (names.count(name) > 1) repeated.insert(name);
    // Only printed, for comparison with the older list's figures; the two checks below assert just
    // the centre count and a lower bound on the size.
    qInfo("districts: %lld names, %lld centres, %lld names repeated (older list: 929, 78, 16)",
          qlonglong(names.size()), qlonglong(centres), qlonglong(repeated.size()));
    QCOMPARE(centres, 78);
    QVERIFY(names.size() > 900);
  }
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(ChoiceListsTest)
#include "tst_choice_lists.moc"
