/*
 * Holds the vehicle table's columns and the record editor's field map as constant tables, and
 * turns them into the lookups and value conversions that the form and the saves use. kColumns
 * gives each column its type, its text width and where its value comes from when no box sets it.
 * buildFieldMap turns kFieldMap's tabs, groups and boxes, built with chained modifiers, into
 * vectors plus name and column indexes, once, on first use. boundValue turns a box's text into a
 * bound value, fixedValue fills the columns without a box, and displayText and historyText render
 * stored values.
 */
#include "vehicle_fields.h"

#include "regional_text.h"

#include <cmath>
#include <vector>

namespace vehicle {
namespace {

// ARACLAR in table order, with the value insert and update give the columns without a box.
using enum ColumnType;
using enum ColumnSource;
// Table order is the order of tableColumns() and of columnsEverySaveSets's list. A row that gives
// only name, type and width leaves source, fixed text and caption at the struct's defaults. The
// width is the documented length of a text column and 0 for numbers and dates; the catalogue's
// width replaces it when it can be read. A Fixed row's text is parsed by fixedValue, so "0" on a
// Number column binds 0.0.
constexpr TableColumn kColumns[] = {
    {"KAYITNO", Integer, 0, Database, nullptr, "Kayıt No"},
    {"KULLANICIKODU", Text, 20, Unset, nullptr, "Kullanıcı Kodu"},
    {"SIRKETKODU", Text, 20, CompanyCode, nullptr, "Şirket Kodu"},
    {"SATICICARIKOD", Text, 20},
    {"SATICICARIUNVAN", Text, 120},
    {"SATICITCKIMLIKNO", Text, 20},
    {"SATISTARIHI", Date},
    {"SATISTUTARI", Number},
    {"SATICICEPNO", Text, 15},
    {"ALICICARIKOD", Text, 20},
    {"ALICICARIUNVAN", Text, 120},
    {"ALICITCKIMLIKNO", Text, 20},
    {"ALISTARIHI", Date},
    {"ALISTUTARI", Number},
    {"ALICICEPNO", Text, 15},
    {"ARACSATISBEDELI", Number, 0, Fixed, "0", "Araç Satış Bedeli"},
    {"ALICIODEMESEKLI", Text, 10},
    {"NOTERSATISDURUMU", Text, 15},
    {"NOTERSATISTARIHI", Date},
    {"ODEMESEKLI", Text, 10},
    {"OTOSENETOLUSTURMA", Text, 1},
    {"ARACPORTFOYTURU", Text, 20},
    {"ARACDURUMU", Text, 20},
    {"ARACALISTURU", Text, 20, Fixed, "A", "Araç Alış Türü"},
    {"PLAKASI", Text, 20},
    {"ARACCINSI", Text, 30},
    {"MARKASI", Text, 20},
    {"MODEL", Text, 6},
    {"RENK", Text, 12},
    {"TIPI", Text, 40},
    {"YAKITTURU", Text, 10},
    {"SILINDIRHACMI", Text, 12},
    {"MOTORNO", Text, 30},
    {"SASINO", Text, 40},
    {"KILOMETRE", Number},
    {"HASARDURUMU", Text, 20},
    {"BARKODKODU", Text, 20},
    {"IMALATTURU", Text, 10},
    {"BEYGIRGUCU", Number},
    {"KAYDIALAN", Text, 20},
    {"KAYITTARIHI", Date},
    {"ARACNEREDE", Text, 20},
    {"ONERILENSATISTUTARI", Number},
    {"TAKASVARMI", Text, 1},
    {"TAKASPLAKAS", Text, 15},
    {"MASRAFTOPLAMI", Number},
    {"SATISIYAPAN", Text, 20},
    {"ARACSATISTURU", Text, 20, Fixed, "S", "Araç Satış Türü"},
    {"KOMISYONTUTARI", Number},
    {"YAKIPTANKIHACMI", Number},
    {"LASTIKEBATI", Text, 20},
    {"FRENSISTEMI", Text, 12},
    {"ARACAGIRLIGI", Number},
    {"AIRBAG", Text, 6},
    {"TESCILTARIHI", Date},
    {"TEYPDURUMU", Text, 15},
    {"IKINCIELDURUMU", Text, 4},
    {"SESDUZENI", Text, 15},
    {"CELIKCANT", Text, 4},
    {"KLIMADURUMU", Text, 4},
    {"DOSEMEDURUMU", Text, 15},
    {"VITESTURU", Text, 15},
    {"YAGMURSENSORU", Text, 4},
    {"YOLBILGISAYARI", Text, 4},
    {"FARYIKAMA", Text, 4},
    {"ALARMSISTEMI", Text, 4},
    {"SISFARI", Text, 4},
    {"MERKEZIKILIT", Text, 4},
    {"ALIMKASATIPI", Text, 20},
    {"SATISKASATIPI", Text, 20},
    {"KASADEGISIMI", Text, 1},
    {"CAMDURUMU", Text, 10},
    {"ABS", Text, 1},
    {"ASR", Text, 1},
    {"CDPLAYER", Text, 1},
    {"PARKSENSORU", Text, 1},
    {"XENONFAR", Text, 1},
    {"ZIRHLI", Text, 1},
    {"TICARITAKSI", Text, 1},
    {"HIZSABITLIYICI", Text, 1},
    {"SUNROOF", Text, 1},
    {"TIPTRONIKVITES", Text, 1},
    {"ISITMALIKOLTUK", Text, 1},
    {"ELEKTRIKLIKOLTUK", Text, 1},
    {"IMMOBILISER", Text, 1},
    {"TVNAVINGASYON", Text, 1},
    {"TEYPKODU", Text, 30},
    {"YEDEKANAHTARVARMI", Text, 1},
    {"ANAHTARKODU", Text, 30},
    {"ORTAKDURUMU", Text, 4},
    {"ORTAKCARIKOD1", Text, 20},
    {"ORTAKCARIUNVAN1", Text, 60},
    {"ORTAKLIKTUTARI1", Number},
    {"ORTAKCARIKOD2", Text, 20},
    {"ORTAKCARIUNVAN2", Text, 60},
    {"ORTAKLIKTUTARI2", Number},
    {"ARACHDURUMU", Text, 20},
    {"ARACHACIKLAMA", Text, 30},
    {"SMUAYENEBASTARIHI", Date},
    {"SMUAYENEBITTARIHI", Date},
    {"VEKALETVARMI", Text, 1},
    {"VEKALETYEVMIYENO", Text, 20},
    {"VEKALETNOTERI", Text, 25},
    {"VEKALETTARIHI", Date},
    {"VEKALETBITTARIHI", Date},
    {"KIRABASTARIHI", Date},
    {"KIRABITTARIHI", Date},
    {"BORCUYOKTURTARIHI", Date},
    {"BORCUYOKTUR", Text, 1},
    {"FATURAKESILDIMI", Text, 1},
    {"SIGIRTABASTARIHI", Date},
    {"SIGORTABITTARIHI", Date},
    {"EKALICIADI", Text, 50},
    {"EKALICIKODU", Text, 20},
    {"EKALICITCKIMLIKNO", Text, 20},
    {"EKSATICIADI", Text, 50},
    {"EKSATICIKODU", Text, 20},
    {"EKSATICITCKIMLIKNO", Text, 20},
    {"SATISNOTERADI", Text, 25},
    {"SATISNOTERYEVMIYENO", Text, 20},
    {"TESCILSIRANO", Text, 15},
    {"RUHSATSERINO", Text, 20},
    {"SATICIADRESI", Text, 100},
    {"ALICIADRESI", Text, 100},
    {"RUHSATACIKLAMA", Text, 100},
    {"ACIKLAMA", Text, 255},
    {"MUAMELEMASRAFTUTARI", Number},
    {"FATURATUTARI", Number},
    {"ALICIPESINATI", Number},
    {"SATICIPESINATI", Number},
    {"ALICIPARABIRIMI", Text, 5},
    {"SATICIPARABIRIMI", Text, 5},
    {"ALICIVADEFARKORANI", Number},
    {"SATICIVADEFARKORANI", Number, 0, Fixed, "0", "Satıcı Vade Farkı Oranı"},
    {"ALICISENETSAYISI", Number},
    {"ALICIILKSENETTARIHI", Date},
    {"ALICIVADEFARKITUTARI", Number},
    {"ALICIVADELITUTAR", Number},
    {"ALICIKALANTUTAR", Number},
    {"ALICIVADELITOPLAMTUTAR", Number},
    {"ANAHTARTESLIMMI", Text, 1},
    {"FATURAKDVORANI", Number},
    {"FATURAOTVORANI", Number},
    {"FATURAKDVTUTARI", Number},
    {"FATURAOTVTUTARI", Number},
    {"FATURAVERGITUTARI", Number},
    {"FATURAGENELTOPLAM", Number},
    {"FATURAVDAIRESI", Text, 25},
    {"FATURAVNO", Text, 25},
    {"ALIMFATURAKDVORANI", Number},
    {"ALIMFATURAOTVORANI", Number},
    {"ALIMFATURAKDVTUTARI", Number},
    {"ALIMFATURAOTVTUTARI", Number},
    {"ALIMFATURAVERGITUTARI", Number},
    {"ALIMFATURAGENELTOPLAM", Number},
    {"ALIMFATURAVDAIRESI", Text, 25},
    {"ALIMFATURAVNO", Text, 25},
    {"ALIMFATURATUTARI", Number},
    {"ALIMFILO", Number},
    {"ALIMKAMPANYA", Number},
    {"ALISTUTARI2", Number},
    {"ALISDEGERFARKI", Number, 0, Fixed, "0", "Alış Değer Farkı"},
    {"SATISFILO", Number},
    {"SATISKAMPANYA", Number},
    {"SATISDEGERFARKI", Number},
    {"SATISTUTARI2", Number},
    {"FATURAKAZANCI", Number},
    {"INDIRIMTUTARI", Number, 0, Fixed, "0", "İndirim Tutarı"},
    {"OTOWEBSITEADI1", Text, 15},
    {"OTOWEBSITENO1", Text, 15},
    {"OTOWEBSITEADI2", Text, 15},
    {"OTOWEBSITENO2", Text, 15},
    {"OTORESIM1", Text, 25},
    {"OTORESIM2", Text, 25},
    {"KILIT", Text, 1},
    {"KULLANICI", Text, 10, SignedInUser, nullptr, "Kaydeden Kullanıcı"},
    {"DEGISTIRMETARIHI", Date, 0, SaveDate, nullptr, "Değiştirme Tarihi"},
    {"ONAYDURUMU", Text, 1, Fixed, "H", "Onay Durumu"},
    {"ONAYVEREN", Text, 25, Fixed, "A", "Onay Veren"},
    {"ONAYTARIHI", Date, 0, Today, nullptr, "Onay Tarihi"},
    {"SONAYDURUMU", Text, 1, Fixed, "H", "İkinci Onay Durumu"},
    {"SONAYVEREN", Text, 25, Fixed, "A", "İkinci Onay Veren"},
    {"SONAYTARIHI", Date, 0, Today, nullptr, "İkinci Onay Tarihi"},
    {"GIRISTARIHI", Date, 0, Today, nullptr, "Giriş Tarihi"},
    {"CIKISTARIHI", Date, 0, Today, nullptr, "Çıkış Tarihi"},
    {"RUHSATSAHIBI", Text, 25},
};

// The choice lists of the drop-down boxes, in their order.
constexpr const char* const kVehicleKinds[] = {
    "OTOMOBİL",    "KAMYON", "KAMYONET", "K.K.KAMYONET", "MİNİBÜS",
    "MOTORSİKLET", "OTOBÜS", "TIR",      "C.BELGELI",    "FATURALI"};
// Each choice list is a constexpr array with static storage, so the span a dropDown entry keeps
// points at it for the whole run; buildFieldMap copies its items into the box's choices as
// QStrings.
constexpr const char* const kMakes[] = {
    "AUDİ", "BMW",   "CHRYSLER", "CİTREON",    "FORD",   "HONDA",      "HYUNDAİ", "ISUZU",
    "LADA", "MAZDA", "MERCEDES", "MİTSUBİSHİ", "NİSSAN", "OPEL",       "PEUEGOT", "RENAULT",
    "SAAB", "SEAT",  "SKODA",    "TOFAŞ",      "TOYOTA", "WOLKSVAGEN", "VOLVO"};
constexpr const char* const kModelYears[] = {
    "2017", "2016", "2015", "2013", "2012", "2011", "2010", "2009", "2008", "2007",
    "2006", "2005", "2004", "2003", "2002", "2001", "2000", "1999", "1998", "1997",
    "1996", "1995", "1994", "1993", "1992", "1991", "1990", "1989", "1988", "1987",
    "1986", "1985", "1984", "1983", "1982", "1981", "1980"};
// The empty strings at the end become empty items in the box's list.
constexpr const char* const kColours[] = {"BEYAZ",
                                          "KIRMIZI",
                                          "MAVİ",
                                          "YEŞİL",
                                          "SİYAH",
                                          "SARI",
                                          "LACİVERT",
                                          "GÜMÜŞ",
                                          "BEJ",
                                          "PARLEMENT MAVİSİ",
                                          "BORDO",
                                          "METALİK GRİ",
                                          "METALİK KIRMIZI",
                                          "KAHVERENGİ",
                                          "",
                                          ""};
constexpr const char* const kFuels[] = {"LPG",        "BENZİN", "DİZEL",   "MOTORİN",
                                        "BENZIN LPG", "HİBRİT", "ELEKTRİK"};
constexpr const char* const kGearboxes[] = {"OTOMATİK", "MANUEL"};
constexpr const char* const kStockCategories[] = {"2.EL",   "SIFIR",    "KIRALIK", "T.PLAKA",
                                                  "TEŞHİR", "KULLANIM", "TAKAS",   "ÖZEL"};
constexpr const char* const kLocations[] = {"GALERİDE",  "1.ŞUBEDE",  "2.ŞUBEDE",
                                            "MÜŞTERİDE", "TAMİRCİDE", "BAYİDE"};
constexpr const char* const kStockStates[] = {"SATILDI", "REZERVE", "GALERİDE", "SAHİBİNDE",
                                              "İPTAL"};
constexpr const char* const kCurrencies[] = {"TL", "USD", "EURO"};
// As with the colours, the trailing empty string becomes an empty choice.
constexpr const char* const kPaymentKinds[] = {"NAKIT", "BANKA", "ÇEK", "SENET", "VADELI", ""};
constexpr const char* const kNotarySale[] = {"YAPILDI", "YAPILMADI"};
constexpr const char* const kDamage[] = {"H", "E"};
constexpr const char* const kManufacture[] = {"YERLİ", "YABANCI"};
constexpr const char* const kBodyTypes[] = {"ACIK KASA",       "KAPALI KASA", "DANPERLI KASA",
                                            "SOĞUTUCULU KASA", "ŞASI",        "YOK"};
constexpr const char* const kLegalStates[] = {"HACIZLI", "REHİN",       "TAHDİT",
                                              "TEDBİL",  "KALDIIRLMIŞ", "YOK"};
constexpr const char* const kHandKinds[] = {"İLK", "2.EL"};
constexpr const char* const kBrakes[] = {"ABS"};
constexpr const char* const kAirbags[] = {"YOK", "1", "2", "3",  "4",    "5", "6",
                                          "7",   "8", "9", "10", "FULL", "-"};
constexpr const char* const kWindowKinds[] = {"OTOMATİK", "MANUEL", "TEK CAM", "CIFT CAM"};
constexpr const char* const kPartnerships[] = {"YOK", "2", "3"};
// Shared by many drop-downs; each entry keeps only a span, so the items exist once.
constexpr const char* const kYesNo[] = {"E", "H"};
constexpr const char* const kPresence[] = {"VAR", "YOK"};

// One row of the field map: a tab, a group box, or a box with everything the form needs of it.
// The modifiers read like the map: edit(...).hide().byDefault("0").
struct Entry {
  // Selects which members buildFieldMap reads: a tab uses name and hidden, a group only name, and
  // a box every member below.
  enum Row { TabRow, GroupRow, BoxRow } row;
  const char* name = nullptr;  // tab or group title, or the box name
  BoxKind kind = BoxKind::Edit;
  const char* label = nullptr;
  // The column the box edits, resolved by findColumn. It is null for a box without a column, and
  // boundValue returns a default BoundValue for such a box.
  const char* column = nullptr;
  // Points into one of the static lists above; it stays empty for a drop-down built without one.
  std::span<const char* const> choices = {};
  // Set through tab() for a tab and through hide() for a box; groups ignore it.
  bool hidden = false;
  // Copied to the box's typingLimit; it stays 0 unless typingLimit() sets it.
  int limit = 0;
  // How a new record fills the box: None unless a byDefault modifier chose Literal, Today,
  // RecordNumber or MemberShortName.
  NewValue newValue = NewValue::None;
  // Set only by byDefault and null otherwise, which utf8 turns into a null QString.
  const char* newText = nullptr;
  // The name of another box this one sits beside, as given; buildFieldMap copies it without
  // checking that such a box exists.
  const char* besideBox = nullptr;
  // Overrides the title that buildFieldMap would derive from the label or the group. The trailing
  // underscore keeps it apart from the caption() modifier, as with rowCaption_.
  const char* caption_ = nullptr;
  const char* rowCaption_ = nullptr;

  // Defined before its callers: Clang does not see a member template defined later in the
  // class as defined when it evaluates them at compile time.
 private:
  // Copies the entry, lets the lambda change the copy and returns it. Each modifier is therefore a
  // constexpr expression that leaves the original untouched, and the whole map can be a constant
  // array.
  template <typename Change>
  constexpr Entry with(Change change) const {
    Entry copy = *this;
    change(copy);
    return copy;
  }

 public:
  // Hidden boxes are still built and indexed; only their flag differs.
  constexpr Entry hide() const {
    return with([](Entry& e) { e.hidden = true; });
  }
  // Limits typing only: boundValue checks the column width and never looks at this limit.
  constexpr Entry typingLimit(int n) const {
    return with([n](Entry& e) { e.limit = n; });
  }
  // Stores only the name. A modifier called twice keeps the last value, as every with-based
  // modifier does.
  constexpr Entry beside(const char* box) const {
    return with([box](Entry& e) { e.besideBox = box; });
  }
  // A caption wins over the label when buildFieldMap picks the title; the currency drop-downs,
  // whose label is null, take their caption as the title.
  constexpr Entry caption(const char* text) const {
    return with([text](Entry& e) { e.caption_ = text; });
  }
  // Copied to the box's rowCaption as given; no title derives from it.
  constexpr Entry rowCaption(const char* text) const {
    return with([text](Entry& e) { e.rowCaption_ = text; });
  }
  // Sets both the kind and the text, so a later byDefault in a chain replaces an earlier one. The
  // text is kept as written, numbers included, such as "0" on the amount boxes.
  constexpr Entry byDefault(const char* text) const {
    return with([text](Entry& e) {
      e.newValue = NewValue::Literal;
      e.newText = text;
    });
  }
  // Leaves newText null: the entry holds only the kind, not a date.
  constexpr Entry byDefaultToday() const {
    return with([](Entry& e) { e.newValue = NewValue::Today; });
  }
  // Like byDefaultToday, it carries only the kind; the entry holds no number.
  constexpr Entry byDefaultRecordNumber() const {
    return with([](Entry& e) { e.newValue = NewValue::RecordNumber; });
  }
  // Only edt_kaydialan uses it; like the other non-literal defaults, it carries the kind alone.
  constexpr Entry byDefaultMemberShortName() const {
    return with([](Entry& e) { e.newValue = NewValue::MemberShortName; });
  }
};

// Names tab()'s hidden argument, so the map reads tab("Detay", kHidden).
constexpr bool kHidden = true;

// A tab's hidden flag travels to Tab as it is; the boxes of a hidden tab are built like any
// others.
constexpr Entry tab(const char* title, bool hidden = false) {
  Entry e{Entry::TabRow, title};
  e.hidden = hidden;
  return e;
}
// An untitled group has a null title, which buildFieldMap turns into an empty QString; a memo
// without a label inside such a group would get an empty title.
constexpr Entry group(const char* title = nullptr) { return {Entry::GroupRow, title}; }
// Aggregate initialisation fills row, name, kind, label and column in declaration order; every
// other member keeps its default.
constexpr Entry box(BoxKind kind, const char* name, const char* label, const char* column) {
  Entry e{Entry::BoxRow, name, kind, label, column};
  return e;
}
// A box without a column is indexed in byName but not in byColumn.
constexpr Entry edit(const char* name, const char* label, const char* column = nullptr) {
  return box(BoxKind::Edit, name, label, column);
}
// The list is optional: a drop-down given none gets an empty span and no choices.
constexpr Entry dropDown(const char* name, const char* label, const char* column,
                         std::span<const char* const> choices = {}) {
  Entry e = box(BoxKind::DropDown, name, label, column);
  e.choices = choices;
  return e;
}
// A memo without a label is named by the caption of its group.
constexpr Entry memo(const char* name, const char* label, const char* column) {
  return box(BoxKind::Memo, name, label, column);
}
// The column's type, not the box kind, chooses boundValue's conversion, so a date picker goes
// through the date branch because its column is a Date.
constexpr Entry datePicker(const char* name, const char* label, const char* column) {
  return box(BoxKind::DatePicker, name, label, column);
}
// The caption is stored as the label, so it becomes the box's title; a check box never has a
// column.
constexpr Entry checkBox(const char* name, const char* ownCaption) {
  return box(BoxKind::CheckBox, name, ownCaption, nullptr);
}

// The field map: tabs in order; within a tab its group boxes, within a group the boxes in tab
// (focus) order.
constexpr Entry kFieldMap[] = {
    tab("Arac Bilgisi"),
    group("Taşıt Bilgileri"),
    edit("edt_plakasi", "Plakası", "PLAKASI"),
    dropDown("EDT_ARACCINSI", "Arac Cinsi", "ARACCINSI", kVehicleKinds).byDefault("OTOMABİL"),
    dropDown("edt_markasi", "Markası", "MARKASI", kMakes),
    dropDown("edt_model", "Modeli", "MODEL", kModelYears),
    edit("edt_kilometre", "Km", "KILOMETRE"),
    edit("edt_tipi", "Arac Adı", "TIPI"),
    dropDown("edt_renk", "Rengi", "RENK", kColours),
    dropDown("EDT_ARACPORTFOYTURU", "Portföy Türü", "ARACPORTFOYTURU", kStockCategories)
        .byDefault("2.EL"),
    dropDown("EDT_ARACNEREDE", "Araç Nerde", "ARACNEREDE", kLocations).byDefault("GALERİDE"),
    dropDown("EDT_ARACDURUMU", "Araç Durumu", "ARACDURUMU", kStockStates).byDefault("GALERİDE"),
    dropDown("edt_yakitturu", "Yakıt", "YAKITTURU", kFuels),
    dropDown("edt_vitesturu", "Vites", "VITESTURU", kGearboxes),
    group("Aracı Satan Bilgileri"),
    edit("EDT_SATICICARIKOD", "Satıcı Kodu", "SATICICARIKOD").hide(),
    edit("EDT_SATICICARIUNVAN", "Satıcı Adı", "SATICICARIUNVAN"),
    edit("EDT_SATICITCKIMLIKNO", "Tc Kimlik No", "SATICITCKIMLIKNO"),
    memo("EDT_SATICIADRESI", "Adresi", "SATICIADRESI"),
    edit("EDT_SATICICEPNO", "Cep No", "SATICICEPNO"),
    datePicker("EDT_SATISTARIHI", "Alım Tarihi", "SATISTARIHI").byDefaultToday(),
    dropDown("EDT_ODEMESEKLI", "Ödeme Türü", "ODEMESEKLI", kPaymentKinds),
    edit("EDT_SATISTUTARI", "Alım Tutarı ", "SATISTUTARI").byDefault("0"),
    dropDown("EDT_SATICIPARABIRIMI", nullptr, "SATICIPARABIRIMI", kCurrencies)
        .beside("EDT_SATISTUTARI")
        .caption("Alım Para Birimi")
        .byDefault("TL"),
    edit("EDT_SATICIPESINATI", "Verilen Nakit", "SATICIPESINATI").byDefault("0"),
    // Crosswise on purpose: the upper box holds the engine number under "Şase No".
    edit("edt_motorno", "Şase No", "MOTORNO"),
    edit("edt_sasino", "Motor No", "SASINO"),
    group("Aracı Alan Bilgileri"),
    edit("edt_ALICICARIKOD", "Alıcı Kodu", "ALICICARIKOD").hide(),
    edit("edt_ALICICARIUNVAN", "Alıcı Adı", "ALICICARIUNVAN"),
    edit("edt_ALICITCKIMLIKNO", "Tc Kimlik No", "ALICITCKIMLIKNO"),
    memo("edt_ALICIADRESI", "Adresi", "ALICIADRESI"),
    edit("edt_ALICICEPNO", "Cep No", "ALICICEPNO"),
    datePicker("EDT_ALISTARIHI", "Satış Tarihi", "ALISTARIHI"),
    edit("edt_ALISTUTARI", "Satış Tutarı ", "ALISTUTARI").byDefault("0"),
    dropDown("edt_ALICIPARABIRIMI", nullptr, "ALICIPARABIRIMI", kCurrencies)
        .beside("edt_ALISTUTARI")
        .caption("Satış Para Birimi")
        .byDefault("TL"),
    edit("edt_ALICIPESINATI", "Alınan Nakıt", "ALICIPESINATI").byDefault("0"),
    edit("EDT_ALICIKALANTUTAR", "Kalan", "ALICIKALANTUTAR").byDefault("0"),
    dropDown("EDT_ALICIODEMESEKLI", "Ödeme Türü", "ALICIODEMESEKLI", kPaymentKinds),
    group(" Ekspertiz "),
    memo("edt_aciklama", nullptr, "ACIKLAMA"),
    group(),
    dropDown("EDT_BORCUYOKTUR", "Borc Kağıdı", "BORCUYOKTUR", kYesNo).byDefault("H"),
    dropDown("edt_VEKALETVARMI", "Vekalet?", "VEKALETVARMI", kYesNo).byDefault("H"),
    dropDown("EDT_NOTERSATISDURUMU", "Noter Satışı", "NOTERSATISDURUMU", kNotarySale)
        .byDefault("YAPILMADI"),
    dropDown("EDT_FATURAKESILDIMI", "F.Kesildi mi?", "FATURAKESILDIMI", kYesNo).byDefault("H"),
    dropDown("edt_hasardurumu", "Hasar", "HASARDURUMU", kDamage).byDefault("H"),
    edit("EDT_ONERILENSATISTUTARI", "Liste Fiyatı", "ONERILENSATISTUTARI"),
    edit("edt_masraftoplami", "Masraf", "MASRAFTOPLAMI").byDefault("0"),
    tab("Ruhsat-Hasar-Noter"),
    group(" Ruhsat Bilgileri "),
    edit("edt_tescilsirano", "Tescil Sıra No", "TESCILSIRANO"),
    edit("edt_tesciltarihi", "Tescil Tarihi", "TESCILTARIHI"),
    edit("edt_ruhsatserino", "R. Seri No", "RUHSATSERINO"),
    edit("edt_ruhsatsahibi", "R. Sahibi", "RUHSATSAHIBI"),
    edit("edt_aracagirligi", "Araç Ağırlığı", "ARACAGIRLIGI").byDefault("0"),
    edit("edt_beygirgucu", "Beygir Gücü", "BEYGIRGUCU").byDefault("0"),
    edit("edt_silindirhacmi", "Silindir Hacmi", "SILINDIRHACMI").byDefault("0"),
    dropDown("EDT_ALIMKASATIPI", "Kasa Tipi", "ALIMKASATIPI", kBodyTypes).byDefault("YOK"),
    dropDown("edt_imalatturu", "İmalat Yeri", "IMALATTURU", kManufacture).byDefault("YABANCI"),
    dropDown("edt_arachdurumu", "Hukuki Durum", "ARACHDURUMU", kLegalStates).byDefault("YOK"),
    group(),
    edit("edt_kaydialan", "Kaydı Alan", "KAYDIALAN").byDefaultMemberShortName(),
    edit("EDT_SATISNOTERYEVMIYENO", "Noter Yev.No", "SATISNOTERYEVMIYENO"),
    edit("EDT_SATISNOTERADI", "Noter Adı", "SATISNOTERADI"),
    edit("EDT_SATISIYAPAN", "Satışı Yapan", "SATISIYAPAN"),
    edit("EDT_KOMISYONTUTARI", "Kar", "KOMISYONTUTARI").byDefault("0"),
    dropDown("edt_ANAHTARTESLIMMI", "Anahtar Teslim Edilmi?", "ANAHTARTESLIMMI").byDefault("H"),
    group(),
    dropDown("edt_TICARITAKSI", "Ticari Taksi", "TICARITAKSI", kYesNo).byDefault("H"),
    dropDown("edt_IKINCIELDURUMU", "İkinci El Durumu", "IKINCIELDURUMU", kHandKinds).byDefault("H"),
    group(),
    dropDown("edt_KASADEGISIMI", "K.Değişimi Var mı?", "KASADEGISIMI", kYesNo).byDefault("H"),
    dropDown("edt_SATISKASATIPI", "Satış Kasa Tipi", "SATISKASATIPI", kBodyTypes).byDefault("YOK"),
    group("Ruhsat Acıklaması"),
    memo("edt_RUHSATACIKLAMA", nullptr, "RUHSATACIKLAMA"),
    tab("Teknik-Aksesuar"),
    group(),
    edit("edt_YAKIPTANKIHACMI", "Yakıt Kapasitesi", "YAKIPTANKIHACMI"),
    edit("edt_lastikebati", "Lastik Ebatı", "LASTIKEBATI"),
    dropDown("edt_frensistemi", "Fren Sistemi", "FRENSISTEMI", kBrakes).byDefault("-"),
    dropDown("edt_abs", "ABS", "ABS", kYesNo).byDefault("-"),
    dropDown("edt_asr", "ASR", "ASR", kYesNo).byDefault("-"),
    dropDown("edt_HIZSABITLIYICI", "Hız Sabıtlıyıcı", "HIZSABITLIYICI", kYesNo).byDefault("-"),
    dropDown("edt_IMMOBILISER", "İmmobiliser", "IMMOBILISER", kYesNo).byDefault("-"),
    group(),
    edit("edt_ANAHTARKODU", "Anahtar Kodu", "ANAHTARKODU"),
    edit("edt_TEYPKODU", "Teyp Kodu", "TEYPKODU"),
    dropDown("edt_YEDEKANAHTARVARMI", "Y.Anahtarı", "YEDEKANAHTARVARMI", kYesNo).byDefault("H"),
    group(),
    dropDown("edt_AIRBAG", "Airbag", "AIRBAG", kAirbags).byDefault("-"),
    edit("edt_SESDUZENI", "Ses Düzeni", "SESDUZENI"),
    dropDown("edt_CELIKCANT", "Çelik Jant", "CELIKCANT", kPresence).byDefault("-"),
    dropDown("edt_KLIMADURUMU", "Klima", "KLIMADURUMU", kPresence).byDefault("-"),
    edit("edt_YAGMURSENSORU", "Yağmur Sensörü", "YAGMURSENSORU"),
    dropDown("edt_YOLBILGISAYARI", "Yol Bilgisayarı", "YOLBILGISAYARI", kPresence).byDefault("-"),
    dropDown("EDT_TIPTRONIKVITES", "Tiptronik Vites", "TIPTRONIKVITES", kYesNo).byDefault("-"),
    group(),
    dropDown("EDT_ELEKTRIKLIKOLTUK", "Elektrikli Koltuk", "ELEKTRIKLIKOLTUK", kYesNo)
        .byDefault("-"),
    dropDown("EDT_TVNAVINGASYON", "Tv Navingasyon", "TVNAVINGASYON", kYesNo).byDefault("-"),
    dropDown("EDT_ISITMALIKOLTUK", "Isıtmalı K.", "ISITMALIKOLTUK", kYesNo).byDefault("-"),
    dropDown("edt_ALARMSISTEMI", "Alarm Sistemi", "ALARMSISTEMI", kPresence).byDefault("-"),
    dropDown("edt_ZIRHLI", "Zırh", "ZIRHLI").byDefault("H"),
    edit("edt_DOSEMEDURUMU", "Döşeme", "DOSEMEDURUMU"),
    group(),
    dropDown("EDT_CAMDURUMU", "Cam Durumu", "CAMDURUMU", kWindowKinds).byDefault("-"),
    dropDown("EDT_FARYIKAMA", "Far Yıkama", "FARYIKAMA", kPresence).byDefault("-"),
    dropDown("EDT_SISFARI", "Sis Farı", "SISFARI", kPresence).byDefault("-"),
    dropDown("EDT_MERKEZIKILIT", "Merkezi Kilit", "MERKEZIKILIT", kPresence).byDefault("-"),
    dropDown("EDT_CDPLAYER", "CD Player", "CDPLAYER", kYesNo).byDefault("-"),
    dropDown("EDT_PARKSENSORU", "Park Sensoru", "PARKSENSORU", kYesNo).byDefault("-"),
    dropDown("EDT_XENONFAR", "Xenon Far", "XENONFAR", kYesNo).byDefault("-"),
    dropDown("EDT_SUNROOF", "Sunroof", "SUNROOF", kPresence).byDefault("H"),
    // Takes one typed character, though the column holds 15.
    edit("EDT_TEYPDURUMU", "Teyp", "TEYPDURUMU").typingLimit(1),
    tab("Ek Bilgiler"),
    group(),
    edit("edt_smuayenebittarihi", "Muayene Bit. Tarihi", "SMUAYENEBITTARIHI"),
    edit("edt_smuayenebastarihi", "Muayene Baş. Tarihi", "SMUAYENEBASTARIHI"),
    edit("EDT_SIGIRTABASTARIHI", "Sigorta Baş. Tarihi", "SIGIRTABASTARIHI"),
    edit("edt_sigortabittarihi", "Sigorta Bit. Tarihi", "SIGORTABITTARIHI"),
    edit("edt_sigortatutari", "Sigorta Tutarı").byDefault("0"),
    edit("edt_kaskotutari", "Kasko Tutarı").hide(),
    edit("edt_kaskobittarihi", "Kasko Bit. Tarihi").hide(),
    edit("edt_kaskobastarihi", "Kasko Baş. Tarihi").hide(),
    edit("edt_notersatistarihi", "Noter Satış Tarihi", "NOTERSATISTARIHI"),
    edit("EDT_KIRABASTARIHI", "Kıra Baş. Tarihi", "KIRABASTARIHI"),
    edit("EDT_KIRABITTARIHI", "Kıra Bit. Tarihi", "KIRABITTARIHI"),
    group(),
    edit("edt_sonbakimaciklama", "Acıklama"),
    edit("edt_sonbakimtarihi", "Son Bakım Tarihi"),
    edit("edt_gelecekbakimtarihi", "Sonraki \nBakım Tarihi"),
    group(),
    edit("edt_arachaciklama", "Hukuki Durum Acıklaması", "ARACHACIKLAMA"),
    group(),
    edit("edt_BORCUYOKTURTARIHI", "Borcu Yoktur K.Tarihi", "BORCUYOKTURTARIHI"),
    group(),
    dropDown("EDT_TAKASVARMI", "Takas", "TAKASVARMI", kYesNo).byDefault("H"),
    edit("EDT_TAKASPLAKAS", "Takas Plaka", "TAKASPLAKAS"),
    group(),
    edit("edt_VEKALETYEVMIYENO", "Yevmiye No", "VEKALETYEVMIYENO"),
    edit("edt_VEKALETNOTERI", "Noter Adı", "VEKALETNOTERI"),
    edit("edt_VEKALETTARIHI", "Vekalet Tarihi", "VEKALETTARIHI"),
    edit("edt_VEKALETBITTARIHI", "Vekalet Bit.Tarihi", "VEKALETBITTARIHI"),
    group(),
    edit("EDT_MUAMELEMASRAFTUTARI", "Muayene Masrafı", "MUAMELEMASRAFTUTARI").byDefault("0"),
    tab("Detay", kHidden),
    group("Oto Satış Siteleri"),
    edit("edt_OTOWEBSITENO1", "Kayıt No", "OTOWEBSITENO1").beside("edt_OTOWEBSITEADI1"),
    edit("edt_OTOWEBSITENO2", "Kayıt No", "OTOWEBSITENO2").beside("edt_OTOWEBSITEADI2"),
    edit("edt_OTOWEBSITEADI1", "Web Sitesi", "OTOWEBSITEADI1").rowCaption("1-"),
    edit("edt_OTOWEBSITEADI2", "Web Sitesi", "OTOWEBSITEADI2").rowCaption("2-"),
    group(),
    edit("edt_kayittarihi", "Kayit Tarihi", "KAYITTARIHI").byDefaultToday(),
    edit("edt_barkodkodu", "Barkod Kodu", "BARKODKODU").byDefaultRecordNumber(),
    dropDown("edt_kilit", "Kilit", "KILIT").byDefault("H"),
    group(),
    edit("EDT_OTORESIM2", "Resim Linki 2 ", "OTORESIM2"),
    edit("EDT_OTORESIM1", "Resim Linki 1 ", "OTORESIM1"),
    tab("Fatura", kHidden),
    group("Ek Alıcı Bilgileri"),
    edit("edt_EKALICIKODU", "Alıcı Kodu", "EKALICIKODU"),
    edit("edt_EKALICIADI", "Alıcı Adı", "EKALICIADI"),
    edit("edt_EKALICITCKIMLIKNO", "Tc Kimlik No", "EKALICITCKIMLIKNO"),
    group(" Alım Fatura Bilgileri"),
    edit("edt_ALIMFATURATUTARI", "Tutar", "ALIMFATURATUTARI").byDefault("0"),
    edit("edt_ALIMFILO", "Filo", "ALIMFILO").byDefault("0"),
    edit("edt_ALIMKAMPANYA", "Kampanya", "ALIMKAMPANYA").byDefault("0"),
    edit("edt_ALISTUTARI2", "2.Tutar", "ALISTUTARI2").byDefault("0"),
    edit("edt_ALIMFATURAOTVTUTARI", "Ötv %", "ALIMFATURAOTVTUTARI").byDefault("0"),
    edit("edt_ALIMFATURAKDVTUTARI", "Kdv %", "ALIMFATURAKDVTUTARI").byDefault("0"),
    edit("edt_ALIMFATURAVERGITUTARI", "Vergi", "ALIMFATURAVERGITUTARI").byDefault("0"),
    edit("edt_ALIMFATURAGENELTOPLAM", "Toplam", "ALIMFATURAGENELTOPLAM").byDefault("0"),
    edit("edt_ALIMFATURAVDAIRESI", "V.Dairesi", "ALIMFATURAVDAIRESI"),
    edit("edt_ALIMFATURAVNO", "V.No", "ALIMFATURAVNO"),
    edit("edt_ALIMFATURAKDVORANI", "Kdv %", "ALIMFATURAKDVORANI")
        .beside("edt_ALIMFATURAKDVTUTARI")
        .byDefault("0"),
    edit("edt_ALIMFATURAOTVORANI", "Ötv %", "ALIMFATURAOTVORANI")
        .beside("edt_ALIMFATURAOTVTUTARI")
        .byDefault("0"),
    group(),
    edit("edt_FATURAKAZANCI", "Fatura Tutar Farkı ?", "FATURAKAZANCI").byDefault("0"),
    group("Ek Satıcı Bilgileri"),
    edit("edt_EKSATICIKODU", "Satıcı Kodu", "EKSATICIKODU"),
    edit("Edt_EKSATICIADI", "Satıcı Adı", "EKSATICIADI"),
    edit("Edt_EKSATICITCKIMLIKNO", "Tc Kimlik No", "EKSATICITCKIMLIKNO"),
    group(" Satış Fatura Bilgileri"),
    edit("edt_FATURATUTARI", "Tutar", "FATURATUTARI").byDefault("0"),
    edit("edt_SATISFILO", "Filo", "SATISFILO").byDefault("0"),
    edit("edt_SATISKAMPANYA", "Kampanya", "SATISKAMPANYA").byDefault("0"),
    edit("edt_SATISDEGERFARKI", "Değer Kaybı", "SATISDEGERFARKI").byDefault("0"),
    edit("edt_FATURAOTVTUTARI", "Ötv %", "FATURAOTVTUTARI").byDefault("0"),
    edit("edt_FATURAKDVTUTARI", "Kdv %", "FATURAKDVTUTARI").byDefault("0"),
    edit("edt_FATURAVERGITUTARI", "Vergi", "FATURAVERGITUTARI").byDefault("0"),
    edit("edt_FATURAGENELTOPLAM", "Toplam", "FATURAGENELTOPLAM").byDefault("0"),
    edit("edt_FATURAVDAIRESI", "V.Dairesi", "FATURAVDAIRESI"),
    edit("edt_FATURAVNO", "V.No", "FATURAVNO"),
    edit("edt_FATURAKDVORANI", "Kdv %", "FATURAKDVORANI")
        .beside("edt_FATURAKDVTUTARI")
        .byDefault("0"),
    edit("edt_FATURAOTVORANI", "Ötv %", "FATURAOTVORANI")
        .beside("edt_FATURAOTVTUTARI")
        .byDefault("0"),
    edit("edt_SATISTUTARI2", "2.Tutar", "SATISTUTARI2").byDefault("0"),
    tab("İş Ortağı", kHidden),
    group(),
    edit("edt_ORTAKCARIKOD1", "1.Ortak Adı", "ORTAKCARIKOD1"),
    edit("edt_ORTAKLIKTUTARI1", "Borc Tutarı ", "ORTAKLIKTUTARI1"),
    edit("edt_ORTAKCARIUNVAN1", "1.Ortak Adı", "ORTAKCARIUNVAN1").beside("edt_ORTAKCARIKOD1"),
    dropDown("edt_ORTAKDURUMU", "Ortak", "ORTAKDURUMU", kPartnerships).byDefault("YOK"),
    group(),
    edit("edt_ORTAKCARIKOD2", "2.Ortak Adı", "ORTAKCARIKOD2"),
    edit("edt_ORTAKLIKTUTARI2", "Borc Tutarı ", "ORTAKLIKTUTARI2"),
    edit("edt_ORTAKCARIUNVAN2", "2.Ortak Adı", "ORTAKCARIUNVAN2").beside("edt_ORTAKCARIKOD2"),
    group(" Araçı Alan Ek Bilgileri "),
    edit("EDT_SENETTUTARI", "Senet Tutarı").byDefault("0"),
    checkBox("CheckBox1", "Tutarı Dikkate Al"),
    edit("edt_ALICIVADEFARKORANI", "Vade %", "ALICIVADEFARKORANI").byDefault("0"),
    edit("edt_ALICIVADELITUTAR", "Vadeli Kalan", "ALICIVADELITUTAR").byDefault("0"),
    edit("edt_ALICIILKSENETTARIHI", "Senet Tarihi", "ALICIILKSENETTARIHI"),
    edit("edt_ALICIVADEFARKITUTARI", "Vade Farkı", "ALICIVADEFARKITUTARI").byDefault("0"),
    edit("edt_ALICIVADELITOPLAMTUTAR", "V.Toplam", "ALICIVADELITOPLAMTUTAR").byDefault("0"),
    edit("Edt_ALICISENETSAYISI", "X", "ALICISENETSAYISI").beside("EDT_SENETTUTARI").byDefault("0"),
    dropDown("edt_OTOSENETOLUSTURMA", "Senet Oluştur", "OTOSENETOLUSTURMA", kYesNo).byDefault("H"),
    tab("Resim"),
};

// A null pointer becomes a null QString, and any other text is decoded as UTF-8, which the map's
// non-ASCII texts need.
QString utf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Boxes are found through indexes, not pointers: the vector may reallocate while buildFieldMap
// appends, which would leave earlier pointers dangling.
struct FieldMap {
  std::vector<Tab> tabs;
  std::vector<Group> groups;
  std::vector<FieldBox> boxes;
  QHash<QString, int> byName;
  QHash<QString, int> byColumn;
};

// Walks the map once, in order. Each group belongs to the last tab read, and each box to the last
// tab and the last group, by index into the vectors. Group indexes run across all tabs, not per
// tab.
FieldMap buildFieldMap() {
  FieldMap map;
  for (const Entry& entry : kFieldMap) {
    switch (entry.row) {
      case Entry::TabRow:
        map.tabs.push_back({utf8(entry.name), entry.hidden});
        break;
      case Entry::GroupRow:
        // size() - 1 is the index of the last tab pushed; kFieldMap opens with a tab, so no group
        // gets -1.
        map.groups.push_back({int(map.tabs.size()) - 1, utf8(entry.name)});
        break;
      case Entry::BoxRow: {
        FieldBox box;
        box.name = utf8(entry.name);
        box.kind = entry.kind;
        box.label = utf8(entry.label);
        if (entry.column) {
          // An unknown column name aborts the program on the first use of the map, so a misspelt
          // column in kFieldMap never reaches a save.
          box.column = findColumn(utf8(entry.column));
          if (!box.column) qFatal("Field map: unknown column %s", entry.column);
        }
        // Each tab in kFieldMap that has boxes opens with a group, so no box lands in the previous
        // tab's group.
        box.tab = int(map.tabs.size()) - 1;
        box.group = int(map.groups.size()) - 1;
        box.hidden = entry.hidden;
        box.typingLimit = entry.limit;
        for (const char* item : entry.choices) box.choices << utf8(item);
        box.newValue = entry.newValue;
        box.newText = utf8(entry.newText);
        box.beside = utf8(entry.besideBox);
        box.rowCaption = utf8(entry.rowCaption_);
        // The title is the caption, else the label with its whitespace simplified, else the
        // group's title simplified. "Alım Tutarı " gives "Alım Tutarı", "Sonraki \nBakım Tarihi"
        // gives "Sonraki Bakım Tarihi", and edt_aciklama, which has no label, gets "Ekspertiz"
        // from " Ekspertiz ".
        box.title = entry.caption_ ? utf8(entry.caption_)
                    : entry.label  ? utf8(entry.label).simplified()
                                   : map.groups.back().title.simplified();
        // QHash::insert replaces an existing key, so of two boxes with one name the later one is
        // found.
        map.byName.insert(box.name, int(map.boxes.size()));
        // Only boxes with a column enter byColumn; as with names, a later box on the same column
        // replaces an earlier one.
        if (box.column) map.byColumn.insert(box.column->columnName(), int(map.boxes.size()));
        map.boxes.push_back(std::move(box));
        break;
      }
    }
  }
  return map;
}

// Built on the first call, under C++'s thread-safe initialisation of function-local statics, and
// never changed afterwards. The spans and pointers handed out below point into it for the rest of
// the run.
const FieldMap& fieldMap() {
  static const FieldMap map = buildFieldMap();
  return map;
}

// A typed null keeps the bound parameter's type: Number gives a null double, Date a null QDate and
// Text a null QString.
QVariant nullOf(ColumnType type) {
  switch (type) {
    case Integer:
      return QVariant(QMetaType::fromType<qlonglong>());
    case Number:
      return QVariant(QMetaType::fromType<double>());
    case Date:
      return QVariant(QMetaType::fromType<QDate>());
    case Text:
      break;
  }
  // Text leaves the switch and shares this fallback with any value outside the enum.
  return QVariant(QMetaType::fromType<QString>());
}

// Characters as the database counts them: code points, not UTF-16 units.
qsizetype characterCount(const QString& text) { return QStringView(text).toUcs4().size(); }

}  // namespace

// A span over the constant array itself, in table order, valid for the whole run.
std::span<const TableColumn> tableColumns() { return kColumns; }

// The name index is built once from kColumns. The match is exact and case-sensitive, and an
// unknown name yields nullptr.
const TableColumn* findColumn(QStringView name) {
  static const QHash<QString, const TableColumn*> byName = [] {
    QHash<QString, const TableColumn*> index;
    for (const TableColumn& column : kColumns) index.insert(column.columnName(), &column);
    return index;
  }();
  // value() needs a QString key, so the view is copied on each lookup.
  return byName.value(name.toString(), nullptr);
}

// These spans point into the static field map and need no lifetime care from callers.
std::span<const Tab> tabs() { return fieldMap().tabs; }
std::span<const Group> groups() { return fieldMap().groups; }
std::span<const FieldBox> fieldBoxes() { return fieldMap().boxes; }

// -1 stands for a name that is not in the map and becomes nullptr; otherwise the index picks the
// box from the vector it was recorded against.
const FieldBox* findBox(QStringView name) {
  const int index = fieldMap().byName.value(name.toString(), -1);
  return index < 0 ? nullptr : &fieldMap().boxes[size_t(index)];
}

// The same lookup over byColumn: the box that edits the column, or nullptr for a column such as
// SIRKETKODU that no box edits.
const FieldBox* boxForColumn(QStringView column) {
  const int index = fieldMap().byColumn.value(column.toString(), -1);
  return index < 0 ? nullptr : &fieldMap().boxes[size_t(index)];
}

// Prefers a non-empty box title, then the column's own caption, then the bare name. PLAKASI gives
// "Plakası", SIRKETKODU, which no box edits, gives "Şirket Kodu", and SATICICARIKOD gives its
// hidden box's "Satıcı Kodu".
QString columnCaption(QStringView column) {
  if (const FieldBox* box = boxForColumn(column); box && !box->title.isEmpty()) return box->title;
  const TableColumn* known = findColumn(column);
  return known && known->caption ? QString::fromUtf8(known->caption) : column.toString();
}

// Only text columns, with the lengths written in kColumns. VehicleStore::columnWidths starts from
// this map and overwrites only the columns already in it with the catalogue's widths.
ColumnWidths documentedWidths() {
  ColumnWidths widths;
  for (const TableColumn& column : kColumns)
    if (column.type == Text) widths.insert(column.columnName(), column.width);
  return widths;
}

// boundValue uses it for both its integer and its decimal branch, so both report a bad number with
// one wording.
QString notANumberMessage(const QString& boxTitle, const QString& text) {
  return QStringLiteral("%1 Alanındaki \"%2\" Geçerli Bir Sayı Değil.").arg(boxTitle, text);
}

// A null value shows empty whatever the type. A number is read back as a double and formatted
// under the locale, falling back to the raw text when it is not numeric; integers and texts show
// as stored.
QString displayText(ColumnType type, const QVariant& stored, const QLocale& locale) {
  if (stored.isNull()) return {};
  switch (type) {
    case Number: {
      bool ok = false;
      const double value = stored.toDouble(&ok);
      return ok ? numberText(value, locale) : stored.toString();
    }
    case Date:
      // A stored zero date ("0000-00-00") is no date and shows empty.
      return dateText(stored.toDate(), locale);
    case Integer:
    case Text:
      break;
  }
  return stored.toString();
}

namespace {

// The forms the history stores dates and date-times in: the server's, then the older one.
constexpr const char* kHistoryDates[] = {"yyyy-MM-dd", "dd.MM.yyyy"};
// Each form must match the whole stored text, so a stored date-time never passes as a date, and a
// bare date falls through to kHistoryDates.
constexpr const char* kHistoryMoments[] = {"yyyy-MM-dd HH:mm:ss", "dd.MM.yyyy HH:mm:ss"};

// An empty result means no form matched; historyText then shows the stored text unchanged.
QString storedDateText(const QString& stored, const QLocale& locale) {
  for (const char* form : kHistoryMoments)
    if (const QDateTime moment = QDateTime::fromString(stored, QString::fromLatin1(form));
        moment.isValid())
      return dateTimeText(moment, locale);
  for (const char* form : kHistoryDates)
    if (const QDate date = QDate::fromString(stored, QString::fromLatin1(form)); date.isValid())
      return dateText(date, locale);
  return {};
}

// A comma becomes a point before the C-locale read, so "1500,5" and "1500.5" both give 1500.5.
// Infinities and unreadable text give an empty result, and historyText then shows the stored text.
QString storedNumberText(const QString& stored, const QLocale& locale) {
  // The server writes a decimal point; older rows a decimal comma. Neither has groups.
  bool ok = false;
  // The copy is needed because replace() changes its string in place and stored is const.
  const double value = QLocale::c().toDouble(QString(stored).replace(u',', u'.'), &ok);
  return ok && std::isfinite(value) ? numberText(value, locale) : QString();
}

}  // namespace

// An invalid moment shows empty. Only the date follows the locale; the time is always 24-hour
// HH:mm:ss.
QString dateTimeText(const QDateTime& moment, const QLocale& locale) {
  if (!moment.isValid()) return {};
  return dateText(moment.date(), locale) + u' ' + moment.time().toString(u"HH:mm:ss");
}

// An empty stored value shows empty. A column this table does not know is tried as a date. A known
// date or number column is reformatted, while a text column, or a value that no reader accepts, is
// shown as stored.
QString historyText(QStringView column, const QString& stored, const QLocale& locale) {
  if (stored.isEmpty()) return {};
  const TableColumn* known = findColumn(column);
  QString shown;
  if (!known || known->type == Date)
    shown = storedDateText(stored, locale);
  else if (known->type == Number)
    shown = storedNumberText(stored, locale);
  return shown.isEmpty() ? stored : shown;
}

// Returns the value to bind with an empty message, or an invalid value with the message to show. A
// box with no column yields a default BoundValue.
BoundValue boundValue(const FieldBox& box, const QString& text, const ColumnWidths& widths,
                      const QLocale& locale) {
  if (!box.column) return {};
  const ColumnType type = box.column->type;
  if (type == Text) {
    // The live width wins over the documented one; a width of 0 skips the length check.
    const int width = widths.value(box.column->columnName(), box.column->width);
    // UTF-16 units are never fewer than characters: count only a text that may be too long.
    if (width > 0 && text.size() > width && characterCount(text) > width)
      return {{},
              QStringLiteral("%1 Alanı En Fazla %2 Karakter Olabilir.")
                  .arg(box.title, QString::number(width))};
    // A text is bound as typed, even when empty: only number and date boxes turn empty text into
    // NULL.
    return {text, {}};
  }
  // Empty number and date boxes are stored as NULL and load empty again.
  if (text.isEmpty()) return {nullOf(type), {}};
  if (type == Date) {
    // Read with readDate under the locale; any text it rejects produces the date message with the
    // typed text quoted.
    const QDate date = readDate(text, locale);
    if (!date.isValid())
      return {{},
              QStringLiteral("%1 Alanındaki \"%2\" Geçerli Bir Tarih Değil.").arg(box.title, text)};
    return {date, {}};
  }
  // Built before the integer and decimal branches because both fail with it.
  const QString notANumber = notANumberMessage(box.title, text);
  if (type == Integer) {
    bool ok = false;
    // The locale's reader fails on a fraction or on a value beyond the 64-bit range, and both give
    // the number message.
    const qlonglong whole = locale.toLongLong(text, &ok);
    return ok ? BoundValue{whole, {}} : BoundValue{{}, notANumber};
  }
  // readNumber is also the check that ExactAmount::read runs first, so any text bound here as a
  // number is one ExactAmount can read.
  const std::optional<double> number = readNumber(text, locale);
  return number ? BoundValue{*number, {}} : BoundValue{{}, notANumber};
}

// Supplies the columns without a box. The company and the user come from the context, and today's
// date serves both Today and SaveDate columns. A Fixed column gives its text, parsed as a double
// on Number columns ("0" gives 0.0); anything else gives a typed null. KAYITNO (Database) and
// KULLANICIKODU (Unset) therefore bind as NULL.
QVariant fixedValue(const TableColumn& column, const SaveContext& context) {
  switch (column.source) {
    case CompanyCode:
      return context.companyCode;
    case SignedInUser:
      return context.user;
    case ColumnSource::Today:
    case SaveDate:
      return context.today;
    case Fixed:
      if (column.type == Number) return QString::fromLatin1(column.fixed).toDouble();
      return QString::fromUtf8(column.fixed);
    case Box:
    case Database:
    case Unset:
      break;
  }
  return nullOf(column.type);
}

}  // namespace vehicle
