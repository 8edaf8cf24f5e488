#pragma once

// A loopback HTTPS server whose certificate a test certificate authority signed, and that
// authority trusted by the HTTP client for the rest of the process. Header-only: the tests
// that use it link the web client.

#include "support/LoopbackHttpServer.h"
#include "support/TestCertificateAuthority.h"
#include "web/http/HttpTlsConfiguration.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class TlsTestServer {
public:
  // The authority and the 127.0.0.1 certificate are made once per process.
  static const TestCertificateAuthority::Certificate& certificate() {
    static TestCertificateAuthority authority;
    static const TestCertificateAuthority::Certificate issued = [] {
      EXPECT_TRUE(authority.ok()) << "openssl could not make the test authority";
      web::HttpTlsConfiguration::addCertificateAuthorityForTesting(
          QByteArray::fromStdString(authority.certificatePem()));
      return authority.issue("loopback", "IP:127.0.0.1");
    }();
    return issued;
  }

  static std::unique_ptr<LoopbackHttpServer> start(LoopbackHttpServer::Script script) {
    LoopbackHttpServer::Options options;
    options.certificateFile = certificate().certificateFile;
    options.keyFile = certificate().keyFile;
    return std::make_unique<LoopbackHttpServer>(std::move(script), options);
  }
};

} // namespace testsupport
