/*
 * Collects text and file fields and turns them into a request body. buildPostBody() picks the
 * format, and the chosen builder sets the Content-Type header and appends the body piece by piece
 * before the base class completes it. Texts pass through encoded() and so take the chosen
 * character encoding, while file bytes are appended as they are. The private build helpers take no
 * lock themselves and rely on the one buildPostBody() holds.
 */
#include "web/ASIFormDataRequest.h"

#include <QRandomGenerator>
#include <QStringEncoder>

#include <mutex>

namespace web {

using Lock = std::lock_guard<foundation::RecursiveLock>;

std::shared_ptr<ASIFormDataRequest> ASIFormDataRequest::requestWithURL(const QUrl& url) {
  return make<ASIFormDataRequest>(url);
}

void ASIFormDataRequest::initWithURL(const QUrl& url) {
  ASIHTTPRequest::initWithURL(url);
  Lock lock(cancelledLock());
  postFormat_ = ASIURLEncodedPostFormat;
  stringEncoding_ = "utf-8";
}

void ASIFormDataRequest::addPostValue(const std::string& value, const std::string& key) {
  Lock lock(cancelledLock());
  // The list exists only once a field was added; buildPostBody() reads a missing list as no form
  // content of that sort.
  if (!postData_) postData_.emplace();
  postData_->push_back({key, value});
}

void ASIFormDataRequest::addPostValue(long long value, const std::string& key) {
  addPostValue(std::to_string(value), key);
}

void ASIFormDataRequest::addData(const QByteArray& data, const std::string& key) {
  addData(data, "file", std::nullopt, key);
}

void ASIFormDataRequest::addData(const QByteArray& data, const std::string& fileName,
                                 const std::optional<std::string>& contentType,
                                 const std::string& key) {
  Lock lock(cancelledLock());
  if (!fileData_) fileData_.emplace();
  fileData_->push_back({data, contentType.value_or("application/octet-stream"), fileName, key});
}

int ASIFormDataRequest::postFormat() {
  Lock lock(cancelledLock());
  return postFormat_;
}

void ASIFormDataRequest::setPostFormat(int format) {
  Lock lock(cancelledLock());
  postFormat_ = format;
}

std::string ASIFormDataRequest::stringEncoding() {
  Lock lock(cancelledLock());
  return stringEncoding_;
}

void ASIFormDataRequest::setStringEncoding(const std::string& ianaName) {
  Lock lock(cancelledLock());
  stringEncoding_ = ianaName;
}

std::string ASIFormDataRequest::boundary() {
  Lock lock(cancelledLock());
  return boundary_;
}

void ASIFormDataRequest::buildPostBody() {
  Lock lock(cancelledLock());
  if (haveBuiltPostBody()) return;
  // Without any field the base class alone builds the body, and no form Content-Type is set.
  if (!postData_ && !fileData_) {
    ASIHTTPRequest::buildPostBody();
    return;
  }
  // Decided before the first piece is appended, so that the whole body, file contents included,
  // goes the same way.
  if (fileData_ && !fileData_->empty()) setShouldStreamPostDataFromDisk(true);
  if (postFormat_ == ASIURLEncodedPostFormat)
    buildURLEncodedPostBody();
  else
    buildMultipartFormDataPostBody();
  ASIHTTPRequest::buildPostBody();
}

QByteArray ASIFormDataRequest::encoded(const std::string& text) {
  const QString string = QString::fromStdString(text);
  QStringEncoder encoder(stringEncoding_.c_str());
  // An encoding name Qt does not know falls back to UTF-8.
  if (!encoder.isValid()) return string.toUtf8();
  QByteArray bytes = encoder.encode(string);
  // A text the encoding cannot hold contributes nothing.
  if (encoder.hasError()) return {};
  return bytes;
}

void ASIFormDataRequest::appendPostString(const std::string& text) {
  appendPostData(encoded(text));
}

// Escapes the encoded bytes, not the characters: in UTF-8, "a b~é" becomes "a%20b%7E%C3%A9". Since
// "&" and "=" are escaped too, those left in the body can only be separators.
std::string ASIFormDataRequest::encodeURL(const std::string& text) {
  const QByteArray bytes = encoded(text);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // The limit of 128 keeps a locale from letting bytes outside ASCII through as letters.
    if (std::isalnum(u) && u < 128) {
      out += c;
    } else if (c == '-' || c == '.' || c == '_') {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

void ASIFormDataRequest::buildURLEncodedPostBody() {
  if (fileData_ && !fileData_->empty()) {
    // File contents need multipart whatever format was set; storing the change makes postFormat()
    // report what was really built.
    postFormat_ = ASIMultipartFormDataPostFormat;
    buildMultipartFormDataPostBody();
    return;
  }
  addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + stringEncoding_);
  const auto& fields = postData_ ? *postData_ : std::vector<TextField>{};
  for (size_t i = 0; i < fields.size(); ++i) {
    appendPostString(encodeURL(fields[i].key) + "=" + encodeURL(fields[i].value) +
                     (i + 1 < fields.size() ? "&" : ""));
  }
}

// The fixed boundary unless some content holds it: then a random one that none holds.
std::string ASIFormDataRequest::chooseBoundary() {
  // Looks in the encoded bytes, because that is the form in which the texts enter the body.
  auto inContent = [&](const std::string& candidate) {
    const QByteArray marker = QByteArray::fromStdString(candidate);
    if (postData_)
      for (const auto& f : *postData_)
        if (encoded(f.key).contains(marker) || encoded(f.value).contains(marker)) return true;
    if (fileData_)
      for (const auto& d : *fileData_)
        if (d.data.contains(marker) || encoded(d.key).contains(marker) ||
            encoded(d.fileName).contains(marker) || encoded(d.contentType).contains(marker))
          return true;
    return false;
  };
  std::string candidate = "0xKhTmLbOuNdArY";
  // The limit of 16 rounds keeps the search finite. A 64-bit number has at most 13 digits in base
  // 36, so a random boundary has at most 10 + 13 + 13 = 36 characters, well within the 70 that
  // multipart allows.
  for (int attempt = 0; attempt < 16 && inContent(candidate); ++attempt) {
    candidate = "lumiscope-" +
                QByteArray::number(QRandomGenerator::system()->generate64(), 36).toStdString() +
                QByteArray::number(QRandomGenerator::system()->generate64(), 36).toStdString();
  }
  return candidate;
}

void ASIFormDataRequest::buildMultipartFormDataPostBody() {
  // Chosen before anything is written, since the header and every delimiter must carry the same
  // boundary.
  boundary_ = chooseBoundary();
  addRequestHeader("Content-Type",
                   "multipart/form-data; charset=" + stringEncoding_ + "; boundary=" + boundary_);
  appendPostString("--" + boundary_ + "\r\n");
  // The leading line break belongs to the delimiter and not to the content before it, so a file
  // part ends exactly at its last byte.
  const std::string separator = "\r\n--" + boundary_ + "\r\n";
  const bool haveData = fileData_ && !fileData_->empty();
  if (postData_) {
    for (size_t i = 0; i < postData_->size(); ++i) {
      const TextField& field = (*postData_)[i];
      appendPostString("Content-Disposition: form-data; name=\"" + field.key + "\"\r\n\r\n");
      appendPostString(field.value);
      // A separator stands only between parts. With two text fields and one file, the first field
      // gets one because another field follows, the second because haveData is true, and the file
      // is followed by the closing line.
      if (i + 1 < postData_->size() || haveData) appendPostString(separator);
    }
  }
  if (fileData_) {
    for (size_t i = 0; i < fileData_->size(); ++i) {
      const DataField& data = (*fileData_)[i];
      appendPostString("Content-Disposition: form-data; name=\"" + data.key + "\"; filename=\"" +
                       data.fileName + "\"\r\n");
      appendPostString("Content-Type: " + data.contentType + "\r\n\r\n");
      // Raw bytes bypass encoded(), which would alter anything that is not text.
      appendPostData(data.data);
      if (i + 1 < fileData_->size()) appendPostString(separator);
    }
  }
  // The two dashes after the boundary mark the end of the last part.
  appendPostString("\r\n--" + boundary_ + "--\r\n");
}

} // namespace web
