#pragma once

#include <QByteArray>
#include <QSslConfiguration>

namespace web {

// How every TLS connection is made: the system's certificate authorities, the server's
// host name checked, TLS 1.2 or later. Verification cannot be switched off; tests that
// run their own server add the authority that signed its certificate.
class HttpTlsConfiguration {
public:
  static QSslConfiguration configuration();

  // Trusts one more certificate authority (PEM) for the rest of the process, beside the
  // system's. False when the text holds no certificate.
  static bool addCertificateAuthorityForTesting(const QByteArray& pem);
};

} // namespace web
