#include "tfrm_arackayit.h"

// Stand-in until the editor is built: an empty window with the editor's name.
Tfrm_arackayit::Tfrm_arackayit(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
  setObjectName(QStringLiteral("frm_arackayit"));
}

Tfrm_arackayit::~Tfrm_arackayit() = default;
