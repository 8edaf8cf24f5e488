/*
 * Reads the authentication challenges of a response and builds the header value that answers one
 * of them. createFromResponse() keeps the challenge that strongest() picks from what
 * ChallengeReader parsed, and authorizationValue() answers from it, noting in applied_ that an
 * answer was given. Only from then on does a challenge passed to updateFromResponse() count as a
 * refusal, unless it renews a stale Digest nonce. The object's state is guarded by mutex_, which
 * is not recursive, so a method holding it must not call one that locks, such as scheme().
 */
#include "web/http/HttpAuthentication.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <vector>

namespace web {

namespace {

std::string lowerCase(std::string s) {
  // Taking unsigned char keeps bytes from 0x80 up from reaching tolower() as negative values, for
  // which its behaviour is undefined.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Splits challenge headers into challenges: a scheme token, then name=value parameters
// (values quoted or not) separated by commas; a bare token starts the next challenge.
class ChallengeReader {
public:
  // Keeps a reference, so the text must outlive the reader.
  explicit ChallengeReader(const std::string& text) : text_(text) {}

  struct Raw {
    std::string scheme;
    std::vector<std::pair<std::string, std::string>> params;
  };

  // What follows a token decides its role: with "=" after it, it is a parameter of the latest
  // challenge, otherwise a new scheme. In `Digest realm="a", nonce="b", Basic realm="c"` that
  // gives Digest with two parameters and Basic with one.
  std::vector<Raw> readAll() {
    std::vector<Raw> all;
    while (skipSeparators()) {
      std::string token = readToken();
      if (token.empty()) {
        // The reader stands on a stray "=" or quote, which readToken() does not consume; without
        // this step the loop would not end.
        ++pos_;
        continue;
      }
      skipSpaces();
      if (pos_ < text_.size() && text_[pos_] == '=' && !all.empty()) {
        // A parameter of the current challenge (or a token68 tail such as "abc==").
        ++pos_;
        skipSpaces();
        // Names are lowered so that strongest() can compare them exactly; values keep their case,
        // which matters for a realm or a nonce.
        all.back().params.emplace_back(lowerCase(token), readValue());
        continue;
      }
      // A bare token after a scheme also lands here as an entry of its own; unless it spells a
      // known scheme, strength() ranks it 0 and strongest() ignores it.
      all.push_back(Raw{token, {}});
      // A token68 credential-like blob after the scheme is skipped.
    }
    return all;
  }

private:
  bool skipSeparators() {
    while (pos_ < text_.size() && (text_[pos_] == ',' || text_[pos_] == ' ' || text_[pos_] == '\t'))
      ++pos_;
    return pos_ < text_.size();
  }
  void skipSpaces() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
      ++pos_;
  }
  std::string readToken() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '=' && text_[pos_] != ',' && text_[pos_] != ' ' &&
           text_[pos_] != '\t' && text_[pos_] != '"')
      ++pos_;
    return text_.substr(start, pos_ - start);
  }
  std::string readValue() {
    std::string value;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != '"') {
        // A backslash is dropped and the character after it taken as it is, so an escaped quote
        // does not end the value. A backslash that is the last character of the text is kept.
        if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
        value += text_[pos_++];
      }
      // With no closing quote this leaves pos_ one past the end, which is harmless because the
      // reading loops test pos_ against the size first.
      ++pos_;
      return value;
    }
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ' ' && text_[pos_] != '\t')
      value += text_[pos_++];
    return value;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

// Ranks the schemes for strongest(). 2 and up can be answered, which isSupported() relies on; 1 is
// recognised only; 0 is unknown and skipped.
int strength(const std::string& scheme) {
  const std::string s = lowerCase(scheme);
  if (s == "digest") return 3;
  if (s == "basic") return 2;
  if (s == "ntlm" || s == "negotiate") return 1;
  return 0;
}

// The digits come out in lower case, which Digest depends on because these strings are themselves
// hashed again.
std::string md5Hex(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// Restores the escapes that readValue() removed, so a realm containing a quote goes back in the
// form it came.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

} // namespace

std::optional<HttpAuthentication::Challenge>
HttpAuthentication::strongest(const HttpResponseHead& head, bool proxy) {
  std::optional<Challenge> best;
  for (const std::string& value :
       head.fields.values(proxy ? "Proxy-Authenticate" : "WWW-Authenticate")) {
    for (const auto& raw : ChallengeReader(value).readAll()) {
      const int rank = strength(raw.scheme);
      // On equal rank the first challenge stays, as only a higher one replaces it.
      if (rank == 0 || (best && strength(best->scheme) >= rank)) continue;
      Challenge c;
      c.scheme = raw.scheme;
      for (const auto& [name, v] : raw.params) {
        if (name == "realm") {
          c.realm = v;
          c.hasRealm = true;
        } else if (name == "nonce")
          c.nonce = v;
        else if (name == "opaque")
          c.opaque = v;
        else if (name == "algorithm")
          c.algorithm = v;
        else if (name == "stale")
          c.stale = lowerCase(v) == "true";
        else if (name == "qop") {
          c.qopOffered = true;
          // Commas at both ends let "auth" match as a whole item: "auth-int, auth" becomes
          // ",auth-int,auth," and matches, while "auth-int" alone does not.
          std::string list = "," + lowerCase(v) + ",";
          std::erase(list, ' ');
          c.qopAuth = list.find(",auth,") != std::string::npos;
        }
      }
      if (rank == 3) {
        const std::string algorithm = lowerCase(c.algorithm);
        // A Digest variant we cannot compute is passed over, not answered wrongly.
        if (!(algorithm.empty() || algorithm == "md5" || algorithm == "md5-sess") ||
            (c.qopOffered && !c.qopAuth) || c.nonce.empty())
          continue;
      }
      best = c;
    }
  }
  return best;
}

std::shared_ptr<HttpAuthentication>
HttpAuthentication::createFromResponse(const HttpResponseHead& head, bool proxy) {
  auto challenge = strongest(head, proxy);
  // Null means that no recognised scheme was offered. NTLM and Negotiate do yield an object, so
  // callers need isSupported() before expecting an answer.
  if (!challenge) return nullptr;
  auto authentication = std::make_shared<HttpAuthentication>();
  authentication->challenge_ = *challenge;
  return authentication;
}

// Settles the spelling, so that the other methods can compare with "Basic" or "Digest" however the
// server wrote it.
std::string HttpAuthentication::scheme() const {
  std::lock_guard lock(mutex_);
  const std::string s = lowerCase(challenge_.scheme);
  if (s == "digest") return "Digest";
  if (s == "basic") return "Basic";
  if (s == "ntlm") return "NTLM";
  if (s == "negotiate") return "Negotiate";
  return challenge_.scheme;
}

std::optional<std::string> HttpAuthentication::realm() const {
  std::lock_guard lock(mutex_);
  // A realm that was sent empty is returned as an empty string; nothing is returned only when the
  // challenge named none.
  if (!challenge_.hasRealm) return std::nullopt;
  return challenge_.realm;
}

bool HttpAuthentication::isSupported() const {
  return strength(scheme()) >= 2;
}

bool HttpAuthentication::requiresUserNameAndPassword() const {
  return scheme() != "Negotiate";
}

bool HttpAuthentication::requiresAccountDomain() const {
  return scheme() == "NTLM";
}

void HttpAuthentication::updateFromResponse(const HttpResponseHead& head, bool proxy) {
  auto next = strongest(head, proxy);
  std::lock_guard lock(mutex_);
  // Before any answer was given, a challenge says nothing about the credentials.
  if (!applied_) return;
  if (next && lowerCase(next->scheme) == "digest" && lowerCase(challenge_.scheme) == "digest" &&
      next->stale) {
    challenge_ = *next;
    // The count belongs to one nonce, so the next answer starts again at 00000001.
    nonceCount_ = 0;
    return;
  }
  // Also reached when the response holds no usable challenge at all. Nothing sets these two flags
  // back, so the object is finished from here on.
  valid_ = false;
  rejected_ = true;
}

// False unless both challenges name a realm. Ask this before updateFromResponse() with the same
// response: that call may take over the new challenge, and the realms would then be equal.
bool HttpAuthentication::isForAnotherRealm(const HttpResponseHead& head, bool proxy) const {
  const auto next = strongest(head, proxy);
  std::lock_guard lock(mutex_);
  return next && next->hasRealm && challenge_.hasRealm && next->realm != challenge_.realm;
}

bool HttpAuthentication::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

bool HttpAuthentication::credentialsWereRejected() const {
  std::lock_guard lock(mutex_);
  return rejected_;
}

std::optional<std::string>
HttpAuthentication::authorizationValue(const HttpCredentials& credentials,
                                       const std::string& method, const std::string& requestUri) {
  // Read before the lock because scheme() takes the same mutex. The kind cannot go out of date in
  // between, as updateFromResponse() replaces a Digest challenge only with another Digest one.
  const std::string kind = scheme();
  std::lock_guard lock(mutex_);
  std::optional<std::string> value;
  if (kind == "Basic") {
    const QByteArray pair =
        QByteArray::fromStdString(credentials.username + ":" + credentials.password);
    value = "Basic " + pair.toBase64().toStdString();
  } else if (kind == "Digest") {
    value = digestValue(credentials, method, requestUri);
  }
  // Stays unset when no value was produced, so a later challenge is not mistaken for a refusal of
  // credentials that were not sent.
  if (value) applied_ = true;
  return value;
}

// Runs with mutex_ held by authorizationValue(), since it reads challenge_ and advances
// nonceCount_.
std::optional<std::string> HttpAuthentication::digestValue(const HttpCredentials& credentials,
                                                           const std::string& method,
                                                           const std::string& uri) {
  const Challenge& c = challenge_;
  // A fresh 64-bit random number as 16 hex digits, padded with zeros on the left.
  const std::string cnonce = QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                 .rightJustified(16, '0')
                                 .toStdString();
  std::string ha1 = md5Hex(credentials.username + ":" + c.realm + ":" + credentials.password);
  if (lowerCase(c.algorithm) == "md5-sess") ha1 = md5Hex(ha1 + ":" + c.nonce + ":" + cnonce);
  const std::string ha2 = md5Hex(method + ":" + uri);
  char nc[9];
  // Eight hex digits and the terminator fill the buffer exactly; the tenth answer to a nonce
  // carries 0000000a. The count rises with each call, so a value should be built for one request
  // and not reused.
  std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
  // With qop the count and client nonce enter the hash, and the same `nc` and `cnonce` must appear
  // in the header below for the server to repeat the calculation.
  const std::string response =
      c.qopAuth ? md5Hex(ha1 + ":" + c.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                : md5Hex(ha1 + ":" + c.nonce + ":" + ha2);
  std::string value = "Digest username=" + quoted(credentials.username) +
                      ", realm=" + quoted(c.realm) + ", nonce=" + quoted(c.nonce) +
                      ", uri=" + quoted(uri) + ", response=" + quoted(response);
  // Repeated as the server wrote it and left out if it named none, in which case MD5 is implied.
  if (!c.algorithm.empty()) value += ", algorithm=" + c.algorithm;
  if (!c.opaque.empty()) value += ", opaque=" + quoted(c.opaque);
  if (c.qopAuth) value += ", qop=auth, nc=" + std::string(nc) + ", cnonce=" + quoted(cnonce);
  return value;
}

} // namespace web
