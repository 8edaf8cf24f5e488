#pragma once

#include "web/ASIHTTPRequest.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace web {

// A request whose body is a form: url-encoded while it holds only text fields,
// multipart as soon as a block of bytes is added (and then written to a private
// temporary file and streamed from there).
class ASIFormDataRequest : public ASIHTTPRequest {
public:
  enum PostFormat { ASIMultipartFormDataPostFormat = 0, ASIURLEncodedPostFormat = 1 };

  static std::shared_ptr<ASIFormDataRequest> requestWithURL(const QUrl& url);

  void addPostValue(const std::string& value, const std::string& key);
  void addPostValue(long long value, const std::string& key);
  void addData(const QByteArray& data, const std::string& key);
  void addData(const QByteArray& data, const std::string& fileName,
               const std::optional<std::string>& contentType, const std::string& key);

  int postFormat();
  void setPostFormat(int format);
  // The IANA name of the encoding every text in the body is written in ("utf-8").
  std::string stringEncoding();
  void setStringEncoding(const std::string& ianaName);

  void buildPostBody() override;
  // Percent-escapes a form field: only letters, digits, "-", "." and "_" stay.
  std::string encodeURL(const std::string& text);
  // The boundary the multipart body uses.
  std::string boundary();

protected:
  ASIFormDataRequest() = default;
  void initWithURL(const QUrl& url) override;

private:
  friend class ASIHTTPRequest;

  struct TextField {
    std::string key;
    std::string value;
  };
  struct DataField {
    QByteArray data;
    std::string contentType;
    std::string fileName;
    std::string key;
  };

  void buildURLEncodedPostBody();
  void buildMultipartFormDataPostBody();
  void appendPostString(const std::string& text);
  QByteArray encoded(const std::string& text);
  std::string chooseBoundary();

  std::optional<std::vector<TextField>> postData_;
  std::optional<std::vector<DataField>> fileData_;
  int postFormat_ = ASIURLEncodedPostFormat;
  std::string stringEncoding_ = "utf-8";
  std::string boundary_ = "0xKhTmLbOuNdArY";
};

} // namespace web
