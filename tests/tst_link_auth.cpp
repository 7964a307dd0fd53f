// What a link sends while it signs in, seen from a server that asks for the wrong things: a
// server (or someone posing as one) that asks for the password in clear text gets nothing, and a
// server that is not on this computer gets no credentials over a plain link.
#include "database.h"
#include "test_environment.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <thread>

namespace {

const QString kUser = "sahte_hesap";
const QString kPassword = "Gizli-Sifre-8841";

void appendLittleEndian(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

QByteArray packet(const QByteArray& payload, quint8 sequence) {
  QByteArray out;
  appendLittleEndian(out, quint32(payload.size()), 3);
  out += char(sequence);
  return out + payload;
}

// Just enough of a database server for one client's sign-in: the greeting (without TLS), then,
// once the client answers, optionally a request to switch to another sign-in method. Whatever
// the client sends is kept. Listens on a loopback address only.
class FakeServer {
 public:
  struct Script {
    QByteArray greetingMethod = "mysql_native_password";
    QByteArray switchMethod;  // empty: no switch is asked for
    QByteArray switchData;
  };

  FakeServer(in_addr address, Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr = address;
    socklen_t length = sizeof at;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      return;
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    finish();
    if (listener_ >= 0) ::close(listener_);
  }

  unsigned port() const { return port_; }
  // Waits until the client has gone; then what it sent, and whether it answered the greeting.
  QByteArray received() {
    finish();
    return received_;
  }
  bool answeredGreeting() {
    finish();
    return answered_;
  }

 private:
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

  // Keeps what arrives until the client closes or stays silent for `idleMs`; with `untilPacket`,
  // only until its first packet is complete. True when it is.
  bool readFromClient(int client, int idleMs, bool untilPacket) {
    for (;;) {
      if (untilPacket && received_.size() >= 4) {
        const int length =
            quint8(received_[0]) | quint8(received_[1]) << 8 | quint8(received_[2]) << 16;
        if (received_.size() >= 4 + length) return true;
      }
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, idleMs) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) return false;
      received_.append(buffer, n);
    }
  }

  void serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 15000) <= 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const quint32 capabilities = 0x2 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 |
                                 0x80000;  // protocol 4.1, plugin sign-in; no TLS
    QByteArray greeting;
    greeting += char(10);
    greeting += QByteArray("5.5.5-10.11.0-MariaDB") + '\0';
    appendLittleEndian(greeting, 7, 4);
    greeting += QByteArray("abcdefgh") + '\0';
    appendLittleEndian(greeting, capabilities & 0xffff, 2);
    greeting += char(45);  // utf8mb4
    appendLittleEndian(greeting, 2, 2);
    appendLittleEndian(greeting, capabilities >> 16, 2);
    greeting += char(21);
    greeting += QByteArray(10, '\0');
    greeting += QByteArray("ijklmnopqrst") + '\0';
    greeting += script_.greetingMethod + '\0';
    const QByteArray hello = packet(greeting, 0);
    if (::write(client, hello.constData(), size_t(hello.size())) == hello.size()) {
      answered_ = readFromClient(client, 5000, true);
      bool asked = true;
      if (answered_ && !script_.switchMethod.isEmpty()) {
        const QByteArray request =
            packet(char(0xfe) + script_.switchMethod + '\0' + script_.switchData,
                   quint8(received_[3] + 1));
        asked = ::write(client, request.constData(), size_t(request.size())) == request.size();
      }
      // Whatever else comes before the client gives up.
      if (asked) readFromClient(client, 1500, false);
    }
    ::close(client);
  }

  Script script_;
  int listener_ = -1;
  unsigned port_ = 0;
  std::thread thread_;
  QByteArray received_;
  bool answered_ = false;
};

in_addr loopback() {
  in_addr address{};
  address.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

class LinkAuthTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { initTestEnvironment(); }

  // Neither a link of the program's own account nor a member's link hands its password to a
  // server that asks for it in clear text, in the greeting or in a switch of method; the link
  // refuses the method before it answers.
  void passwordIsNeverSentInClearText_data() {
    QTest::addColumn<QByteArray>("greetingMethod");
    QTest::addColumn<QByteArray>("switchMethod");
    QTest::addColumn<QByteArray>("switchData");
    QTest::addColumn<bool>("memberAccount");
    // The link itself refuses the method (a member's link answers a greeting with its key).
    QTest::addColumn<bool>("refused");
    const QByteArray native = "mysql_native_password";
    for (const bool member : {false, true}) {
      const char* link = member ? "member link: " : "link: ";
      QTest::addRow("%sswitch to clear text", link)
          << native << QByteArray("mysql_clear_password") << QByteArray("abcdefghijklmnopqrst")
          << member << true;
      QTest::addRow("%sswitch to a question for the password", link)
          << native << QByteArray("dialog") << QByteArray("\x04Password: ") << member << true;
      QTest::addRow("%sgreeting asks for clear text", link)
          << QByteArray("mysql_clear_password") << QByteArray() << QByteArray() << member
          << !member;
    }
    // A member signs in with its key alone: not even the native method's hash of the password
    // (which whoever asked could try to guess from) goes out.
    QTest::newRow("member link: switch to the native method")
        << native << native << QByteArray("abcdefghijklmnopqrst") << true << true;
  }
  void passwordIsNeverSentInClearText() {
    QFETCH(QByteArray, greetingMethod);
    QFETCH(QByteArray, switchMethod);
    QFETCH(QByteArray, switchData);
    QFETCH(bool, memberAccount);
    QFETCH(bool, refused);
    FakeServer server(loopback(), {greetingMethod, switchMethod, switchData});
    QVERIFY(server.port() > 0);
    Settings settings;
    settings.server = "127.0.0.1";
    settings.port = int(server.port());
    settings.userName = kUser;
    settings.password = kPassword;
    settings.memberAccount = memberAccount;
    settings.timeoutSeconds = 5;
    SqlLink link(linkSettings(settings));
    const auto failure = link.connect();
    QVERIFY(failure.has_value());
    QVERIFY(!link.isConnected());
    const QByteArray received = server.received();
    QVERIFY(!received.contains(kPassword.toUtf8()));
    if (!switchMethod.isEmpty()) {
      // The client answered the greeting: the switch was asked for, not avoided.
      QVERIFY(server.answeredGreeting());
      QVERIFY(received.contains(kUser.toUtf8()));
    }
    if (refused) {
      QCOMPARE(failure->code, 5010u);
      QCOMPARE(failure->kind, FailureClass::Authentication);
    }
  }

  // A server named by anything but this computer's loopback gets no credentials, not even the
  // account's name, unless the link is encrypted: a plain server is refused after its greeting.
  void remoteServerWithoutTlsGetsNoCredentials() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) QSKIP("this computer has no name");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
      QSKIP("this computer's name does not resolve");
    const in_addr address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    // Only a name that leads back to this computer can be served here.
    if ((ntohl(address.s_addr) >> 24) != 127)
      QSKIP("this computer's name does not lead to a loopback address");

    FakeServer server(address, {});
    QVERIFY(server.port() > 0);
    Settings settings;  // nothing said about TLS
    settings.server = QString::fromLocal8Bit(name);
    settings.port = int(server.port());
    settings.userName = kUser;
    settings.password = kPassword;
    settings.timeoutSeconds = 5;
    SqlLink link(linkSettings(settings));
    const auto failure = link.connect();
    QVERIFY(failure.has_value());
    QCOMPARE(failure->kind, FailureClass::Tls);
    QVERIFY(!server.answeredGreeting());
    QCOMPARE(server.received(), QByteArray());
  }
};

QTEST_MAIN(LinkAuthTest)
#include "tst_link_auth.moc"
