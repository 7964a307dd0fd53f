#pragma once

#include "database.h"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Signs a member in on a link of its own: the member's database account, which reaches that
// member's rows and nothing else.
namespace member_sign_in {

inline const QString kNoMatch = QStringLiteral("Kullanıcı Adı ile Şifre Uyuşmuyor");
inline const QString kNotSetUp = QStringLiteral(
    "Veritabanında üye hesapları kurulmamış ya da ayarlardaki veritabanı adı üye şemasını "
    "göstermiyor. Lütfen veritabanı yöneticinize başvurun.");
inline const QString kMembershipEnded = QStringLiteral(
    "Üyelik Süreniz Bitmiş.Eğer Üyeliğinizi uzatmak istiyorsanız lütfen bizimle ileişimi "
    "geçiniz. ");
inline const QString kChooseOwnPassword = QStringLiteral(
    "Veritabanı yöneticiniz size geçici bir şifre verdi. Devam etmek için lütfen kendi "
    "şifrenizi belirleyin.");
inline const QString kSameAsOneTime =
    QStringLiteral("Yeni şifreniz geçici şifreden farklı olmalı.");

struct SignedIn {
  std::unique_ptr<Database> link;  // open, as the member's account
  Rows member;                     // the member's own row, placed on it
};

// Finds the accounts of `email` on the registration link (of `settings`, the installation's) and
// opens the first that `password` signs in to: with the secret derived from it and the
// account's salt, or, for an account from before salts or a change cut short, the plain
// password or the salt before; the account then moves to its salt's key. A member whose
// membership ended is told so, and nothing of its password changes. One that signed in with
// the administrator's one-time password chooses its own first (refusing signs out). A stored
// password that no longer matches the account's (a change cut short) is stored again.
// `prepare` readies each link before it is used (reporter, waiter). Nothing when no account
// signs in; the user has been told why.
std::optional<SignedIn> signIn(QWidget* window, const Settings& settings, Database& registration,
                               const QString& email, const QString& password,
                               const std::function<void(Database&)>& prepare);

}  // namespace member_sign_in
