#include "sharing/QVTumblrViewController.h"

#include "sharing/NSDataQVExtesions.h"
#include "sharing/URLEventForwarder.h"

#include "app/QVWorkspace.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/ServicesBundle.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "web/ServiceEndpoints.h"
#include "web/StringURLEncoding.h"
#include "web/TLJsonParser.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace sharing {

using appkit::Rect;

namespace {

const appkit::Color kTextColor{0.93, 0.93, 0.94, 1};

foundation::UserDefaults& defaults() {
  return foundation::UserDefaults::standardUserDefaults();
}

std::string localized(const std::string& key) {
  return services::QVSLocalization::localizedStringForKey(key);
}

void notify(const std::string& message) {
  services::VAZozuvadAzazi::displayDropdownAlertViewWithMessage(message);
}

web::OAConsumer consumer() {
  return web::OAConsumer(QVTumblrViewController::kConsumerKey,
                         QVTumblrViewController::kConsumerSecret);
}

QUrl endpointURL(web::ServiceEndpoints::Name root, const std::string& path) {
  return QUrl::fromEncoded(QByteArray::fromStdString(web::ServiceEndpoints::value(root) + path));
}

// API requests are signed with the API host's root as realm, in plain http.
std::string apiRealm() {
  QUrl root = endpointURL(web::ServiceEndpoints::TumblrApi, "");
  root.setScheme("http");
  root.setPath("/");
  return root.toString().toStdString();
}

std::string stringAt(const web::JsonValue* value, const char* key) {
  const web::JsonValue* entry = value ? value->get(key) : nullptr;
  const std::string* text = entry ? entry->asString() : nullptr;
  return text ? *text : std::string();
}

// The service's own words for a refusal, else its status.
std::string serviceMessage(web::ASIHTTPRequest& request) {
  web::TLJsonParser parser;
  std::optional<std::string> body = request.responseString();
  if (body) {
    if (std::optional<web::JsonValue> reply = parser.objectWithString(*body)) {
      std::string message = stringAt(reply->get("meta"), "msg");
      const web::JsonValue* errors = reply->get("errors");
      if (message.empty() && errors) message = stringAt(errors->at(0), "detail");
      if (!message.empty()) return message;
    }
  }
  return "HTTP " + std::to_string(request.responseStatusCode());
}

bool isCancelError(web::ASIHTTPRequest& request) {
  std::optional<foundation::Error> error = request.error();
  return error && error->domain == web::ASIHTTPRequest::kErrorDomain &&
         error->code == web::ASIHTTPRequest::RequestCancelledErrorType;
}

std::string errorDescription(web::ASIHTTPRequest& request) {
  std::optional<foundation::Error> error = request.error();
  return error ? error->message : std::string("unknown error");
}

} // namespace

std::map<std::string, std::string> ExtractURLQueryParameter(const std::string& query) {
  std::map<std::string, std::string> parameters;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string piece = query.substr(start, end - start);
    const size_t equals = piece.find('=');
    if (!piece.empty())
      parameters[piece.substr(0, equals)] =
          equals == std::string::npos ? std::string() : piece.substr(equals + 1);
    start = end + 1;
  }
  return parameters;
}

QVTumblrViewController::QVTumblrViewController() {
  urlEvents_ = URLEventRegistry::shared().registerHandler(
      [this](const std::string& url) { handleIncomingURL(url); });
}

QVTumblrViewController::~QVTumblrViewController() {
  clearDelegates();
  removeBlogPopover();
  dropActiveRequest();
  if (_dataFetcher) _dataFetcher->cancel();
  urlEvents_.reset();
}

void QVTumblrViewController::clearDelegates() {
  delegate_ = nullptr;
  dataSource_ = nullptr;
}

// ---- view ------------------------------------------------------------------------------------

std::unique_ptr<appkit::View> QVTumblrViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  root->setObjectName("tumblrPanel");
  auto* title = appkit::TextField::labelWithString(localized("Post to Tumblr"),
                                                   Rect(40, kHeight - 120, kWidth - 80, 30));
  title->setFont(appkit::Font::fontWithName("Helvetica", 20));
  title->setTextColor(kTextColor);
  title->setAlignment(appkit::TextAlignment::Center);
  root->addSubview(title);

  auto* info = appkit::TextField::labelWithString("", Rect(40, kHeight - 160, kWidth - 80, 24));
  info->setFont(appkit::Font::fontWithName("Helvetica", 14));
  info->setTextColor(kTextColor);
  info->setAlignment(appkit::TextAlignment::Center);
  info->setObjectName("tumblrInfo");
  root->addSubview(info);
  infoTextField_ = info;

  auto* blogLabel =
      appkit::TextField::labelWithString(localized("Blog:"), Rect(80, kHeight - 214, 110, 24));
  blogLabel->setFont(appkit::Font::fontWithName("Helvetica", 14));
  blogLabel->setTextColor(kTextColor);
  blogLabel->setAlignment(appkit::TextAlignment::Right);
  root->addSubview(blogLabel);
  auto* blogs = new kit::QVButton(Rect(200, kHeight - 218, 320, 28));
  blogs->setDropDown(true);
  blogs->setObjectName("blogComboBox");
  blogs->setAction([this](appkit::Control&) { buttonBlogClick(); });
  root->addSubview(blogs);
  _blogComboBox = blogs;

  auto* captionLabel =
      appkit::TextField::labelWithString(localized("Caption:"), Rect(80, kHeight - 264, 110, 24));
  captionLabel->setFont(appkit::Font::fontWithName("Helvetica", 14));
  captionLabel->setTextColor(kTextColor);
  captionLabel->setAlignment(appkit::TextAlignment::Right);
  root->addSubview(captionLabel);
  auto* caption = new kit::LXTextView(Rect(200, kHeight - 268, 320, kit::LXTextView::kSkinHeight));
  caption->setStyle(3);
  caption->setObjectName("captionTextField");
  caption->setTextDelegate(this);
  root->addSubview(caption);
  captionTextField_ = caption;
  return root;
}

void QVTumblrViewController::viewDidLoad() {
  accessToken_ =
      web::OAToken::initWithUserDefaultsUsingServiceProviderName(kTokenProvider, kTokenPrefix);
  if (accessToken_)
    _getUserInfo();
  else
    getRequestToken();
  if (captionTextField_)
    captionTextField_->setString(
        services::qvServicesBundle().localizedStringForKey("kStringTumblrImageUploadText"));
  updateBlogButton();
}

void QVTumblrViewController::showState(const std::string& text) {
  if (infoTextField_) infoTextField_->setStringValue(localized(text));
}

// ---- sign-in ---------------------------------------------------------------------------------

void QVTumblrViewController::getRequestToken() {
  auto request = std::make_shared<web::OAMutableURLRequest>(
      endpointURL(web::ServiceEndpoints::TumblrSite, "oauth/request_token"), consumer());
  request->setHTTPMethod("POST");
  requestToken_.reset();
  awaitingCallback_ = false;
  _dataFetcher = std::make_unique<web::OADataFetcher>();
  _dataFetcher->fetchDataWithRequest(request, this,
                                     &QVTumblrViewController::requestTokenTicketDidFinishWithData,
                                     &QVTumblrViewController::requestTokenTicketDidFailWithError);
  showState("Connecting to Tumblr...");
}

void QVTumblrViewController::requestTokenTicketDidFinishWithData(const web::OAServiceTicket& ticket,
                                                                 const QByteArray& data) {
  web::OAToken token = web::OAToken::initWithHTTPResponseBody(data.toStdString());
  if (!ticket.didSucceed() || !token.key() || token.key()->empty()) {
    showState("Tumblr did not start the sign-in. Go back and try again.");
    return;
  }
  requestToken_ = token;
  awaitingCallback_ = true;
  // The browser's callback must come to this copy of the program.
  URLEventForwarder::shared().claim();
  const std::string address =
      web::ServiceEndpoints::value(web::ServiceEndpoints::TumblrSite) +
      "oauth/authorize?oauth_token=" + web::encodedURLParameterString(*token.key());
  app::QVWorkspace::openURL(address);
  showState("Allow Lumiscope Pro to post in the browser window that opened.");
}

void QVTumblrViewController::requestTokenTicketDidFailWithError(const web::OAServiceTicket&,
                                                                const foundation::Error&) {
  showState("Tumblr cannot be reached. Go back and try again.");
}

bool QVTumblrViewController::extractFromCallbackURL(const std::string& url,
                                                    std::string* requestToken,
                                                    std::string* verifier) {
  const std::string prefix = std::string(kCallbackURL) + "?";
  if (url.rfind(prefix, 0) != 0) return false;
  const std::string query = url.substr(prefix.size());
  if (query.empty()) return false;
  std::map<std::string, std::string> parameters = ExtractURLQueryParameter(query);
  auto token = parameters.find("oauth_token");
  auto verifierEntry = parameters.find("oauth_verifier");
  if (token == parameters.end() || verifierEntry == parameters.end()) return false;
  if (requestToken) *requestToken = token->second;
  if (verifier) *verifier = verifierEntry->second;
  return true;
}

void QVTumblrViewController::handleIncomingURL(const std::string& url) {
  std::string token, verifier;
  // Only the answer to this panel's own sign-in counts: any other address could make the
  // panel exchange a stranger's token.
  if (!awaitingCallback_ || !requestToken_ || !extractFromCallbackURL(url, &token, &verifier) ||
      token != requestToken_->key().value_or("")) {
    std::fprintf(stderr,
                 "Tumblr: a callback address that answers no pending sign-in was ignored\n");
    return;
  }
  awaitingCallback_ = false;
  getAccessTokenWithVerifier(web::decodedURLString(verifier));
}

void QVTumblrViewController::getAccessTokenWithVerifier(const std::string& verifier) {
  auto request = std::make_shared<web::OAMutableURLRequest>(
      endpointURL(web::ServiceEndpoints::TumblrSite, "oauth/access_token"), consumer(),
      *requestToken_);
  request->setHTTPMethod("POST");
  request->setParameters({web::OARequestParameter("oauth_verifier", verifier)});
  _dataFetcher = std::make_unique<web::OADataFetcher>();
  _dataFetcher->fetchDataWithRequest(request, this,
                                     &QVTumblrViewController::accessTokenTicketDidFinishWithData,
                                     &QVTumblrViewController::accessTokenTicketDidFailWithError);
  showState("Signing in to Tumblr...");
}

void QVTumblrViewController::accessTokenTicketDidFinishWithData(const web::OAServiceTicket& ticket,
                                                                const QByteArray& data) {
  web::OAToken token = web::OAToken::initWithHTTPResponseBody(data.toStdString());
  if (!ticket.didSucceed() || !token.isValid()) {
    showState("Tumblr refused the sign-in. Go back and try again.");
    return;
  }
  accessToken_ = token;
  requestToken_.reset();
  token.storeInUserDefaultsWithServiceProviderName(kTokenProvider, kTokenPrefix);
  _getUserInfo();
}

void QVTumblrViewController::accessTokenTicketDidFailWithError(const web::OAServiceTicket&,
                                                               const foundation::Error&) {
  showState("Tumblr cannot be reached. Go back and try again.");
}

void QVTumblrViewController::logOut() {
  web::OAToken::removeFromUserDefaultsWithServiceProviderName(kTokenProvider, kTokenPrefix);
  defaults().synchronize();
  accessToken_.reset();
  _blogs.clear();
  updateBlogButton();
  dropActiveRequest();
  getRequestToken();
}

// ---- blogs and posts -------------------------------------------------------------------------

bool QVTumblrViewController::isUsableBlogName(const std::string& name) {
  static const std::regex label("[A-Za-z0-9-]{1,63}");
  return std::regex_match(name, label);
}

std::vector<QVTumblrViewController::Blog>
QVTumblrViewController::blogsFromUserInfo(const std::string& body) {
  std::vector<Blog> blogs;
  web::TLJsonParser parser;
  std::optional<web::JsonValue> reply = parser.objectWithString(body);
  const web::JsonValue* response = reply ? reply->get("response") : nullptr;
  const web::JsonValue* user = response ? response->get("user") : nullptr;
  const web::JsonValue* list = user ? user->get("blogs") : nullptr;
  if (!list || !list->asArray()) return blogs;
  for (const web::JsonValue& entry : *list->asArray()) {
    Blog blog{stringAt(&entry, "name"), stringAt(&entry, "title")};
    if (!isUsableBlogName(blog.blogName)) continue;
    if (blog.blogTitle.empty()) blog.blogTitle = blog.blogName;
    blogs.push_back(std::move(blog));
  }
  return blogs;
}

std::shared_ptr<web::ASIFormDataRequest>
QVTumblrViewController::signedFormRequest(const QUrl& url,
                                          const std::vector<web::OARequestParameter>& parameters) {
  web::OAMutableURLRequest signer(url, consumer(), *accessToken_, apiRealm());
  signer.setHTTPMethod("POST");
  if (!parameters.empty()) signer.setParameters(parameters);
  signer.prepare();
  auto request = web::ASIFormDataRequest::requestWithURL(url);
  request->addRequestHeader("Authorization",
                            signer.valueForHTTPHeaderField("Authorization").value_or(""));
  request->setRequestMethod("POST");
  return request;
}

void QVTumblrViewController::startFormRequest(std::shared_ptr<web::ASIFormDataRequest> request) {
  dropActiveRequest();
  _activeRequest = std::move(request);
  _activeRequest->setDelegate(this);
  _activeRequest->setUploadProgressDelegate(this);
  _activeRequest->startAsynchronous();
}

void QVTumblrViewController::dropActiveRequest() {
  if (!_activeRequest) return;
  _activeRequest->clearDelegatesAndCancel();
  _activeRequest.reset();
}

void QVTumblrViewController::_getUserInfo() {
  showState("Reading your blogs...");
  startFormRequest(
      signedFormRequest(endpointURL(web::ServiceEndpoints::TumblrApi, "v2/user/info"), {}));
}

size_t QVTumblrViewController::chosenBlogRow() const {
  if (!defaults().hasKey(kBlogsPopoverSelectedCellKey)) return 0;
  const int64_t row = defaults().integerForKey(kBlogsPopoverSelectedCellKey);
  // A row stored for another account's list may not exist in this one.
  return row < 0 || size_t(row) >= _blogs.size() ? 0 : size_t(row);
}

void QVTumblrViewController::_uploadImage() {
  if (delegate_) delegate_->qvStartUpladingTumblrViewController(*this);
  if (!accessToken_ || _blogs.empty()) {
    finishPost(localized("There is no Tumblr blog to post to yet."));
    return;
  }
  std::shared_ptr<const graphics::NSImage> image =
      dataSource_ ? dataSource_->imageForTumblrUpload() : nullptr;
  std::vector<uint8_t> jpeg =
      image ? NSDataQVExtesions::dataFromNSImage(*image) : std::vector<uint8_t>();
  if (jpeg.empty()) {
    finishPost(localized("Image cannot be saved"));
    return;
  }
  const Blog& blog = _blogs[chosenBlogRow()];
  const QUrl url = endpointURL(web::ServiceEndpoints::TumblrApi,
                               "v2/blog/" + blog.blogName + kBlogDomain + "/post");
  const std::string caption = captionTextField_ ? captionTextField_->string() : "";
  auto request = signedFormRequest(
      url, {web::OARequestParameter("type", "photo"), web::OARequestParameter("caption", caption)});
  request->addPostValue("photo", "type");
  request->addPostValue(caption, "caption");
  request->addData(QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())),
                   "Lumiscope_image.jpg", "image/jpeg", "data");
  _sendedBytes = 0;
  posting_ = true;
  startFormRequest(request);
}

void QVTumblrViewController::requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) {
  _sendedBytes = std::max(0.0, _sendedBytes + double(bytes));
  const double total = double(request.postLength());
  if (!posting_ || total <= 0 || !delegate_) return;
  const int percent = std::min(100, int(_sendedBytes / total * 100) + 1);
  delegate_->qvUpladingTumblrViewControllerUploadPercents(*this, percent);
}

void QVTumblrViewController::requestFinished(web::ASIHTTPRequest& request) {
  if (&request != _activeRequest.get()) return;
  if (request.url().path().endsWith("/info")) {
    receiveBlogList(request);
    return;
  }
  if (request.responseStatusCode() >= 400)
    finishPost(localized("Error: ") + serviceMessage(request));
  else
    finishPost(std::nullopt);
}

void QVTumblrViewController::requestFailed(web::ASIHTTPRequest& request) {
  if (&request != _activeRequest.get()) return;
  std::fprintf(stderr, "Tumblr error: %s\n", errorDescription(request).c_str());
  if (isCancelError(request)) {
    posting_ = false;
    _activeRequest.reset();
    return;
  }
  // An unanswered 401 ends here too: the client fails it after reading the refusal.
  const int status = request.responseStatusCode();
  if (!posting_ && status == 401) {
    _activeRequest.reset();
    logOut();
    return;
  }
  // However much of the body went out, a post without the service's answer did not happen.
  const std::string message =
      localized("Error: ") + (status >= 400 ? serviceMessage(request) : errorDescription(request));
  if (posting_) {
    finishPost(message);
    return;
  }
  _activeRequest.reset();
  showState("Tumblr cannot be reached. Go back and try again.");
  notify(message);
}

void QVTumblrViewController::receiveBlogList(web::ASIHTTPRequest& request) {
  const int status = request.responseStatusCode();
  const std::string body = request.responseString().value_or("");
  _activeRequest.reset();
  if (status == 401) {
    // The stored sign-in was withdrawn: ask for a new one rather than fail for ever.
    logOut();
    return;
  }
  if (status >= 400) {
    showState("Tumblr did not list your blogs. Go back and try again.");
    notify(localized("Error: ") + "HTTP " + std::to_string(status));
    return;
  }
  _blogs = blogsFromUserInfo(body);
  updateBlogButton();
  showState(_blogs.empty() ? "This Tumblr account has no blog to post to."
                           : "Choose the blog and write a caption.");
}

void QVTumblrViewController::finishPost(const std::optional<std::string>& failure) {
  posting_ = false;
  _activeRequest.reset();
  if (delegate_) delegate_->qvFinishUpladingTumblrViewController(*this);
  if (failure) notify(*failure);
}

void QVTumblrViewController::cancelRequest() {
  posting_ = false;
  dropActiveRequest();
}

void QVTumblrViewController::quitController() {
  // A post still running goes with the panel.
  dropActiveRequest();
  if (delegate_) delegate_->qvTumblrViewControllerWantsRelease(*this);
}

// ---- blog pop-over ---------------------------------------------------------------------------

void QVTumblrViewController::updateBlogButton() {
  if (!_blogComboBox) return;
  _blogComboBox->setTitle(_blogs.empty() ? std::string()
                                         : "    " + _blogs[chosenBlogRow()].blogTitle);
}

void QVTumblrViewController::buttonBlogClick() {
  isBlogPopUpActive = !isBlogPopUpActive;
  if (!isBlogPopUpActive) {
    removeBlogPopover();
    return;
  }
  appkit::View* container = _blogComboBox ? _blogComboBox->superview() : nullptr;
  if (!container) {
    isBlogPopUpActive = false;
    return;
  }
  appkit::Point anchor = _blogComboBox->frame().origin;
  anchor.y -= double(qvPopoverViewTableCellHeight()) * double(_blogs.size()) + 10;
  blogPopoverView = kit::QVLXPopoverView::presentIn(*container, anchor, this, this);
}

void QVTumblrViewController::removeBlogPopover() {
  kit::QVLXPopoverView::dismiss(blogPopoverView);
  blogPopoverView = nullptr;
  isBlogPopUpActive = false;
}

int64_t QVTumblrViewController::qvPopoverViewTableViewWidth() {
  return _blogComboBox ? int64_t(_blogComboBox->frame().size.width) : 0;
}

std::vector<std::string> QVTumblrViewController::qvPopoverViewTableViewCellsArray() {
  std::vector<std::string> titles;
  for (const Blog& blog : _blogs)
    titles.push_back(blog.blogTitle);
  return titles;
}

int64_t QVTumblrViewController::qvPopoverViewSelectedCellIndex() {
  if (!blogPopoverView) return 0;
  return int64_t(chosenBlogRow());
}

appkit::Font QVTumblrViewController::qvPopoverViewFont() {
  return appkit::Font::fontWithName("Helvetica", 13);
}

void QVTumblrViewController::qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover,
                                                               int64_t row) {
  if (&popover != blogPopoverView.data() || row < 0 || size_t(row) >= _blogs.size()) return;
  defaults().setInteger(row, kBlogsPopoverSelectedCellKey);
  defaults().synchronize();
  updateBlogButton();
}

void QVTumblrViewController::qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool) {
  if (&popover == blogPopoverView.data()) removeBlogPopover();
}

} // namespace sharing
