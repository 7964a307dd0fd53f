#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class QDate;

// Values that live for the whole run and carry the signed-in member and the record numbers
// from one window to the next. They are written by the windows named beside them and read
// directly by the others; everything runs on the user-interface thread.
struct SharedValues {
  QString SIRKET;                // company code: the member's KAYITNO (sign-in)
  QString user;                  // e-mail exactly as typed at sign-in
  QString kullanici1;            // member's short company name (sign-in)
  QString mydata;                // database name (login window)
  QString PROGRAMINCALISMAYERI;  // base folder of the program's files, no trailing separator
  QString kullanici_kayitno;     // member handed to the registration window; empty = new
  QString arac_kayitno;          // vehicle handed to the record editor; empty = new
  double KAYITNO_ID = 0;         // next auto-increment value as last reported by the server
  QString raporbul_raporyolu;    // report template chosen by the editor's print commands
  QPointer<QWidget> frm_login;   // the login window, owner of the connection
  QPointer<QWidget> frm_arac2;   // the vehicle list while it is open
};

// The one instance of the shared values.
SharedValues& shared();

// Puts every shared value back to its start-of-program state.
void resetSharedValues();

// A date as the text "yyyy-mm-dd", whatever the regional date separator.
QString DateForMySql(const QDate& date);

// The default when the value is the database NULL, else the value itself.
QVariant uIsNull(const QVariant& value, const QVariant& defaultValue);
