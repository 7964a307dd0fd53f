#include "tfrm_kullanicikaydi.h"

Tfrm_kullanicikaydi::Tfrm_kullanicikaydi(Database& db, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      db_(db) {
  setObjectName(QStringLiteral("frm_kullanicikaydi"));
  setWindowTitle(QStringLiteral("Kullanıcı Kaydı"));
}
