#include "tfrm_farkliolan.h"

namespace farkliolan {
QString tabloadi;
QString alanadi;
}  // namespace farkliolan

// Stand-in until the finder is built.
Tfrm_farkliolan::Tfrm_farkliolan(Database& db, QWidget* parent) : QDialog(parent), db_(db) {}

Tfrm_farkliolan::~Tfrm_farkliolan() = default;

QString Tfrm_farkliolan::dosya_ara_modal() { return exec() == Accepted ? QString() : "-1"; }
