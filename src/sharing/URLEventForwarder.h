#pragma once

#include <QObject>
#include <QPointer>

#include <string>

class QLocalServer;
class QLocalSocket;

namespace sharing {

// Brings "lumiscope://" addresses from the desktop to the running application. The desktop
// starts a second copy of the program with the address; that copy hands it over a per-user
// local socket and ends, and the running copy passes it to the URL event registry. The
// socket lives in $XDG_RUNTIME_DIR (else the temporary folder, named with the user id), is
// open to its owner only, and a socket owned by anyone else is never written to.
class URLEventForwarder : public QObject {
public:
  static constexpr int kMaximumAddressBytes = 8192;

  static URLEventForwarder& shared();

  // Whether a program argument is an address for this application rather than a file.
  static bool isApplicationURL(const std::string& argument);
  static std::string socketPath();
  // Hands the address to the running application; true once it confirmed receipt.
  static bool forwardToRunningApplication(const std::string& url, int timeoutMilliseconds = 3000);

  // Starts (or takes back) the socket for this process: the copy that listened last gets the
  // addresses, so the one where a sign-in began last receives its callback.
  bool listen();
  // Listens again if this process listens at all (called when a sign-in starts).
  void claim();
  bool isListening() const;
  // Stops listening for good (the socket file goes too).
  void close();

private:
  URLEventForwarder() = default;
  void acceptConnections();
  void readFrom(QLocalSocket* socket);

  QPointer<QLocalServer> server_;
  bool enabled_ = false;
};

} // namespace sharing
