/*
 * Runs the openssl command line to make a short-lived authority and server certificates, passing
 * everything between steps as files in one temporary folder. The constructor writes ca.key and
 * ca.pem, which issue needs for signing, while selfSigned uses neither. The returned paths stay
 * valid only as long as the authority object, because its folder goes with it.
 */
#include "support/TestCertificateAuthority.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// Goes through the shell, where callers wrap names and paths in single quotes, so these must not
// contain one.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// With -nodes the key is stored unencrypted, so nothing stops to ask for a passphrase.
const char* kKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

} // namespace

TestCertificateAuthority::TestCertificateAuthority() {
  const std::string d = dir_.path().string();
  ok_ = run("openssl req -x509 " + std::string(kKey) + " -keyout '" + d + "/ca.key' -out '" + d +
            "/ca.pem' -days 2 -subj '/CN=Loopback Test CA'"
            " -addext 'basicConstraints=critical,CA:TRUE' -addext "
            "'keyUsage=critical,keyCertSign,cRLSign'");
}

// Gives an empty string when ca.pem cannot be read.
std::string TestCertificateAuthority::certificatePem() const {
  std::ifstream in(dir_.file("ca.pem"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files are named after `name`, so a second call with the same name overwrites the first
// certificate and key.
TestCertificateAuthority::Certificate
TestCertificateAuthority::issue(const std::string& name, const std::string& san) const {
  const std::string d = dir_.path().string();
  const std::string base = d + "/" + name;
  {
    // The inner block closes the stream, so the extensions are on disk before openssl reads them.
    std::ofstream ext(base + ".ext");
    ext << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  }
  run("openssl req " + std::string(kKey) + " -keyout '" + base + ".key' -out '" + base +
      ".csr' -subj '/CN=" + name + "'");
  run("openssl x509 -req -in '" + base + ".csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
      "/ca.key' -CAcreateserial -out '" + base + ".pem' -days 2 -extfile '" + base + ".ext'");
  return {base + ".pem", base + ".key"};
}

TestCertificateAuthority::Certificate
TestCertificateAuthority::selfSigned(const std::string& name, const std::string& san) const {
  const std::string base = dir_.path().string() + "/" + name;
  run("openssl req -x509 " + std::string(kKey) + " -keyout '" + base + ".key' -out '" + base +
      ".pem' -days 2 -subj '/CN=" + name + "' -addext 'subjectAltName=" + san + "'");
  return {base + ".pem", base + ".key"};
}

} // namespace testsupport
