#pragma once

#include "support/TempDir.h"

#include <string>

namespace testsupport {

// A throw-away certificate authority made with the openssl tool, and server
// certificates for loopback TLS servers.
class TestCertificateAuthority {
public:
  struct Certificate {
    std::string certificateFile;
    std::string keyFile;
  };

  TestCertificateAuthority();
  bool ok() const { return ok_; }
  std::string certificatePem() const;

  // A server certificate signed by this authority, naming `subjectAltName`
  // ("IP:127.0.0.1", "DNS:other.example").
  Certificate issue(const std::string& name, const std::string& subjectAltName) const;
  // A certificate that signs itself: no authority vouches for it.
  Certificate selfSigned(const std::string& name, const std::string& subjectAltName) const;

private:
  TempDir dir_;
  bool ok_ = false;
};

} // namespace testsupport
