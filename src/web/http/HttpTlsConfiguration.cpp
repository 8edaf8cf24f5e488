/*
 * Builds the TLS settings of each connection afresh from Qt's default configuration, the system's
 * certificate authorities and a process-wide list of added ones. An added authority therefore
 * reaches only configurations built after it was added. The list is shared between threads, so
 * both methods hold the same mutex while they touch it.
 */
#include "web/http/HttpTlsConfiguration.h"

#include <QSslCertificate>

#include <mutex>

namespace web {

namespace {

std::mutex& extraMutex() {
  static std::mutex mutex;
  return mutex;
}

QList<QSslCertificate>& extraAuthorities() {
  static QList<QSslCertificate> list;
  return list;
}

} // namespace

QSslConfiguration HttpTlsConfiguration::configuration() {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setProtocol(QSsl::TlsV1_2OrLater);
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // Read once: the system store is large and does not change while the program runs.
  static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
  QList<QSslCertificate> authorities = system;
  {
    std::lock_guard lock(extraMutex());
    authorities += extraAuthorities();
  }
  config.setCaCertificates(authorities);
  return config;
}

bool HttpTlsConfiguration::addCertificateAuthorityForTesting(const QByteArray& pem) {
  const auto certificates = QSslCertificate::fromData(pem, QSsl::Pem);
  // Text without a PEM certificate leaves the list as it was.
  if (certificates.isEmpty()) return false;
  std::lock_guard lock(extraMutex());
  extraAuthorities() += certificates;
  return true;
}

} // namespace web
