#include "db_result.h"

FailureClass DbFailure::classify(unsigned code) {
  switch (code) {
    case 1040:  // too many connections
    case 1053:  // server shutdown in progress
    case 1158:  // network read error
    case 1159:  // network read timeout
    case 1160:  // network write error
    case 1161:  // network write timeout
    case 1927:  // connection was killed
    case 2001:  // can't create socket
    case 2002:  // can't connect through the socket
    case 2003:  // can't connect to the host
    case 2004:  // can't create TCP/IP socket
    case 2005:  // unknown host
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2048:  // invalid connection handle
    case 2055:  // lost connection (extended)
    case 4031:  // disconnected by the server for inactivity
      return FailureClass::Unreachable;
    case 1044:  // no access to the database
    case 1045:  // access denied
    case 1129:  // host blocked
    case 1130:  // host not allowed
    case 1251:  // authentication protocol refused
    case 1698:  // access denied (no password plugin)
    case 1820:  // password must be changed
    case 1862:  // password expired
    case 2059:  // authentication plugin cannot be loaded
    case 4151:  // account locked
    case 5010:  // the server asked for a sign-in method the link does not allow
      return FailureClass::Authentication;
    case 1226:  // the account's own connection limit
      return FailureClass::ConnectionLimit;
    case 2026:  // TLS could not be established or verified
      return FailureClass::Tls;
    case 1022:
    case 1062:
    case 1586:  // duplicate entry
      return FailureClass::DuplicateKey;
    case 1048:  // column cannot be null
    case 1264:  // out of range
    case 1265:  // data truncated
    case 1292:  // incorrect date or number
    case 1364:  // no default value
    case 1366:  // incorrect value
    case 1367:  // illegal value
    case 1406:  // data too long
    case 1411:  // incorrect value for a function
    case 4025:  // check constraint
      return FailureClass::RefusedValue;
    case 1205:  // lock wait timeout
    case 1213:  // deadlock
      return FailureClass::Deadlock;
    default:
      return FailureClass::Statement;
  }
}

DbFailure DbFailure::fromCode(unsigned code, const QString& text) {
  DbFailure failure;
  failure.kind = classify(code);
  failure.code = code;
  failure.text = text;
  return failure;
}

int Rows::column(const QString& name) const {
  for (int i = 0; i < columns_.size(); ++i)
    if (columns_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QVariant Rows::value(int row, int column) const {
  if (row < 0 || row >= size() || column < 0 || column >= columns_.size()) return {};
  return cells_[qsizetype(row) * columns_.size() + column];
}

QVariant Rows::value(int row, const QString& column) const {
  return value(row, this->column(column));
}

void Rows::appendRow(QList<QVariant> row) {
  row.resize(columns_.size());
  cells_.append(std::move(row));
}
