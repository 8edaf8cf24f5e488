#pragma once

#include "support/TempDir.h"

#include <QProcess>

#include <filesystem>
#include <string>

namespace testsupport {

// An FTP server on 127.0.0.1 for one test, started on a free port and stopped when the
// object goes (it also ends by itself when the test process dies or after five minutes).
// `Account` serves one user whose files are in folder(); `Stalling` accepts any login and
// then never sends a byte of the file it promises, so transfers can only end by time-out.
class LoopbackFtpServer {
public:
  enum Kind { Account, Stalling };
  static constexpr const char* kUser = "presets@lumiscope.test";
  static constexpr const char* kPassword = "Tz4kW9mQ2vX";

  explicit LoopbackFtpServer(Kind kind = Account);
  ~LoopbackFtpServer();
  LoopbackFtpServer(const LoopbackFtpServer&) = delete;
  LoopbackFtpServer& operator=(const LoopbackFtpServer&) = delete;

  bool isRunning() const { return port_ > 0; }
  int port() const { return port_; }
  // "ftp://127.0.0.1:<port>/"
  std::string rootUrl() const;
  const std::filesystem::path& folder() const { return folder_.path(); }
  std::string file(const std::string& name) const { return folder_.file(name); }
  void stop();

private:
  TempDir folder_;
  QProcess process_;
  int port_ = 0;
};

// The Python that has pyftpdlib: LUMI_PYTHON, else the system's own.
std::string pythonForTests();

} // namespace testsupport
