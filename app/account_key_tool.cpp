// Prints the ed25519 key of a password, for the operator: the registration account's password
// and a member's password set by hand (the administrators' routine) reach the server, its logs
// and the shell history only as this key. The password is read from the terminal without echo
// (or from standard input when that is not a terminal), never from the command line.
#include "account_key.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

std::string readLine(bool echo) {
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal && !echo) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal && !echo) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  return line;
}

}  // namespace

int main() {
  const bool terminal = ::isatty(STDIN_FILENO);
  if (terminal) std::fputs("Parola: ", stderr);
  const std::string password = readLine(false);
  if (terminal) {
    std::fputs("Parola (tekrar): ", stderr);
    if (readLine(false) != password) {
      std::fputs("Parolalar aynı değil.\n", stderr);
      return 1;
    }
  }
  if (password.empty()) {
    std::fputs("Parola boş olamaz.\n", stderr);
    return 1;
  }
  const QString key = accountKey(QString::fromStdString(password));
  if (key.isEmpty()) return 1;
  std::puts(key.toLatin1().constData());
  return 0;
}
