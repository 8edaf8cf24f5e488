/*
 * Signs in to Twitter with the typed user name and password, then tweets a Preset Code or uploads
 * a JPEG to TwitPic and tweets the address that comes back. performOperation starts the sign-in,
 * accessTokenReceived stores the login and hands over to postStep, and an upload goes on from
 * twitPicFinished to tweetPictureAddress. Each step is asynchronous and leaves a request
 * identifier or an active request behind; isPosting reads these, and answers whose identifier no
 * longer matches are dropped. The owner is told to refresh its controls as steps begin and end.
 */
#include "sharing/QVTwitterViewController.h"

#include "sharing/NSDataQVExtesions.h"
#include "sharing/PanelControls.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "web/OARequestHeader.h"
#include "web/ServiceEndpoints.h"
#include "web/ServiceErrorMessage.h"
#include "web/StringJSON.h"
#include "web/http/HttpCookieJar.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sharing {

using appkit::Rect;
using namespace panel;

namespace {

constexpr double kFieldWidth = 300;
constexpr double kLabelWidth = 130;

// The empty test must come first, since back() on an empty string is undefined. An empty address
// becomes "/", and one that already ends in a slash is returned unchanged.
std::string withTrailingSlash(std::string address) {
  if (address.empty() || address.back() != '/') address += '/';
  return address;
}

kit::LXTextView* addField(appkit::View& root, const Rect& frame, const char* name) {
  auto* field = new kit::LXTextView(frame);
  field->setObjectName(name);
  root.addSubview(field);
  return field;
}

} // namespace

// operation_ is set before view() because viewDidLoad reads it, and view() must come before the
// lines that use the text fields, which exist only once loadView has run. The keyboard focus goes
// to the user name only when no earlier login was stored.
QVTwitterViewController::QVTwitterViewController(int operation) : operation_(operation) {
  view();
  twitterEngine_ =
      std::make_unique<web::RLTwitterEngine>(static_cast<web::RLTwitterEngineDelegate*>(this));
  twitterEngine_->setConsumerKey(kConsumerKey, kConsumerSecret);
  passwordTextField_->setSequired(true);
  if (!defaults().boolForKey(kHaveCachedTokenKey)) usernameTextField_->becomeFirstResponder();
}

// The owner is dropped first, so nothing during teardown calls it. The upload and the engine both
// hold pointers back into this object, so they are let go while its members still exist.
QVTwitterViewController::~QVTwitterViewController() {
  clearDelegates();
  forgetActiveRequest();
  twitterEngine_.reset();
}

void QVTwitterViewController::clearDelegates() {
  delegate_ = nullptr;
  dataSource_ = nullptr;
}

// Joined without adding a slash, so the API root has to end in one. uploadToTwitPic both signs
// this address and sends it as a header, and the two must be identical.
std::string QVTwitterViewController::credentialsVerificationURL() {
  return web::RLTwitterEngine::APIRoot() + "1/account/verify_credentials.json";
}

// Keeps only the host, and the port when one is given, under the http scheme with the path "/".
// QUrl::port() is -1 when the address names no port, hence the test: an https root on port 8080
// keeps 8080 but turns to http.
std::string QVTwitterViewController::twitterRealm() {
  const QUrl api(QString::fromStdString(web::RLTwitterEngine::APIRoot()));
  QUrl site;
  site.setScheme("http");
  site.setHost(api.host());
  if (api.port() > 0) site.setPort(api.port());
  site.setPath("/");
  return site.toString().toStdString();
}

std::string QVTwitterViewController::twitPicUploadURL() {
  return withTrailingSlash(web::ServiceEndpoints::value(web::ServiceEndpoints::TwitPicApi)) +
         "2/upload.json";
}

// ---- view ---------------------------------------------------------------------------------------

std::unique_ptr<appkit::View> QVTwitterViewController::loadView() {
  auto root = std::make_unique<appkit::View>(Rect(0, 0, kWidth, kHeight));
  root->setObjectName("twitterPanel");
  // Label, gap and field take 130 + 10 + 300 = 440, centred in the panel: a width of 640 would
  // give labelX 100 and fieldX 240.
  const double labelX = (kWidth - kFieldWidth - kLabelWidth - 10) / 2;
  const double fieldX = labelX + kLabelWidth + 10;
  const double height = kit::LXTextView::kSkinHeight;
  addLabel(*root, localized("User name:"), Rect(labelX, kHeight - 100, kLabelWidth, height));
  usernameTextField_ =
      addField(*root, Rect(fieldX, kHeight - 100, kFieldWidth, height), "twitterUserName");
  addLabel(*root, localized("Password:"), Rect(labelX, kHeight - 140, kLabelWidth, height));
  passwordTextField_ =
      addField(*root, Rect(fieldX, kHeight - 140, kFieldWidth, height), "twitterPassword");
  // The two message labels are kept, unlike the login labels, because viewDidLoad hides them
  // together with their fields.
  tweetMessageTextField_ =
      addLabel(*root, localized("Tweet:"), Rect(labelX, kHeight - 210, kLabelWidth, height));
  tweetTextField_ =
      addField(*root, Rect(fieldX, kHeight - 210, kFieldWidth, height), "twitterTweetText");
  yourMessageTextField_ =
      addLabel(*root, localized("Your message:"), Rect(labelX, kHeight - 250, kLabelWidth, height));
  customMessageTextField_ =
      addField(*root, Rect(fieldX, kHeight - 250, kFieldWidth, height), "twitterMessageText");

  // The button's right edge lines up with that of the fields: it starts 110 before that edge and
  // is 110 wide.
  auto* logout = new kit::LXDialogButton(
      Rect(fieldX + kFieldWidth - 110, kHeight - 330, 110, kit::LXDialogButton::kNormalHeight));
  logout->setTitle(localized("Log Out"));
  logout->setObjectName("twitterLogOut");
  logout->setAction([this](appkit::Control&) { logoutButtonClick(); });
  root->addSubview(logout);
  return root;
}

void QVTwitterViewController::viewDidLoad() {
  usernameTextField_->setStyle(kit::LXTextView::Plain);
  passwordTextField_->setStyle(kit::LXTextView::Plain);
  tweetTextField_->setStyle(kit::LXTextView::LongText);
  customMessageTextField_->setStyle(kit::LXTextView::LongText);
  // A Preset Code post takes its words from the data source, so there is nothing for the user to
  // type here.
  if (operation_ == PostPresetCode)
    for (appkit::View* hidden :
         std::initializer_list<appkit::View*>{tweetTextField_, customMessageTextField_,
                                              tweetMessageTextField_, yourMessageTextField_})
      hidden->setHidden(true);
  if (defaults().hasKey(kUserNameKey))
    usernameTextField_->setString(defaults().stringForKey(kUserNameKey));
  // The defaults hold the encrypted form that storeLogin wrote, so it goes back through
  // setCryptedPassword and not setString, which would take it as typed text.
  if (defaults().hasKey(kUserPasswordKey)) {
    passwordTextField_->setSequired(true);
    passwordTextField_->setCryptedPassword(defaults().stringForKey(kUserPasswordKey));
  }
  // Set after the stored login is filled in, so that filling it in is not reported to this panel
  // as an edit.
  usernameTextField_->setTextDelegate(this);
  passwordTextField_->setTextDelegate(this);
  tweetTextField_->setString(frameworkText("kStringTwitterImageUploadText"));
  customMessageTextField_->setString(frameworkText("kStringTwitterImageDescriptionUploadText"));
}

// ---- panel operations ---------------------------------------------------------------------------

bool QVTwitterViewController::canUpload() {
  // Looks at the password alone; an unusable user name is caught later, in performOperation.
  return passwordTextField_ && !passwordTextField_->originalPassword().empty();
}

void QVTwitterViewController::quitController() {
  if (delegate_) delegate_->qvTwitterViewControllerWantsRelease(*this);
}

void QVTwitterViewController::cancelRequest() {
  // Quietly: the owner closes its own progress; the login stays as it is.
  forgetActiveRequest();
  // Resetting the identifiers also matters: an empty optional equals no string, so an engine
  // answer that still arrives fails the comparison in its handler and is ignored.
  if (twitterEngine_) twitterEngine_->closeAllConnections();
  tokenRequestIdentifier_.reset();
  statusRequestIdentifier_.reset();
}

// The delegates are cleared before the cancel, so the request does not report its own cancellation
// to twitPicFailed. Does nothing when no upload is running.
void QVTwitterViewController::forgetActiveRequest() {
  if (!activeRequest_) return;
  activeRequest_->clearDelegatesAndCancel();
  activeRequest_.reset();
}

// Despite the name of the delegate call, it is also sent when a request starts, ends or fails, so
// that the owner can ask canUpload and isPosting again.
void QVTwitterViewController::refreshOwnerControls() {
  if (delegate_) delegate_->qvTwitterControllerDidChangePassword(*this);
}

void QVTwitterViewController::showFailure(const std::string& text) {
  notify(text);
  refreshOwnerControls();
}

// Signs in anew on each call, even when a token is stored, and the posting itself waits for
// accessTokenReceived. An empty identifier means the request never started, so no answer will come
// and the failure is shown here.
void QVTwitterViewController::performOperation() {
  const std::string user = usernameTextField_->string();
  const std::string password = passwordTextField_->originalPassword();
  if (!services::VAZozuvadAzazi::isTextFieldStringValid(user, 1) ||
      !services::VAZozuvadAzazi::isTextFieldStringValid(password, 1)) {
    showFailure(localized("kStringTwitterInvalidUserInput"));
    return;
  }
  statusRequestIdentifier_.reset();
  tokenRequestIdentifier_ = twitterEngine_->getXAuthAccessTokenForUsername(user, password);
  if (!tokenRequestIdentifier_) showFailure(localized("kStringTwitterImageUploadFailed"));
  refreshOwnerControls();
}

bool QVTwitterViewController::isPosting() const {
  return tokenRequestIdentifier_ || statusRequestIdentifier_ || activeRequest_;
}

// Called only after the service has accepted the login. logout undoes each of these entries, so a
// key added here needs its removal there.
void QVTwitterViewController::storeLogin(const web::OAToken& token) {
  token.storeInUserDefaultsWithServiceProviderName(kTokenProvider, kTokenPrefix);
  defaults().setBool(true, kHaveCachedTokenKey);
  defaults().setObject(foundation::Value(usernameTextField_->string()), kUserNameKey);
  defaults().setObject(foundation::Value(passwordTextField_->cryptedPassword()), kUserPasswordKey);
  defaults().synchronize();
}

void QVTwitterViewController::accessTokenReceived(const web::OAToken& token,
                                                  const std::string& identifier) {
  // The identifier is cleared before postStep records the next request, and the controls are
  // refreshed last, so the owner sees the state of the new step.
  if (identifier != tokenRequestIdentifier_) return;
  tokenRequestIdentifier_.reset();
  storeLogin(token);
  twitterEngine_->setAccessToken(token);
  postStep();
  refreshOwnerControls();
}

// An operation value other than the two known ones posts nothing.
void QVTwitterViewController::postStep() {
  if (operation_ == PostPresetCode)
    postPresetCode();
  else if (operation_ == UploadImage)
    uploadToTwitPic();
}

// Joins the two texts with a colon and a space: "Preset" and "AB12" are tweeted as "Preset: AB12".
void QVTwitterViewController::postPresetCode() {
  const std::string prefix = dataSource_ ? dataSource_->presetCodePrefixToPostOnTwitter() : "";
  const std::string code = dataSource_ ? dataSource_->presetCodeToPostOnTwitter() : "";
  statusRequestIdentifier_ = twitterEngine_->sendUpdate(prefix + ": " + code);
  if (!statusRequestIdentifier_) showFailure(localized("kStringTwitterImageUploadFailed"));
}

// Answers only for the tweet; a successful sign-in arrives through accessTokenReceived. The notice
// is for Preset Codes, so a picture's tweet ends without one.
void QVTwitterViewController::requestSucceeded(const std::string& identifier) {
  if (identifier != statusRequestIdentifier_) return;
  statusRequestIdentifier_.reset();
  refreshOwnerControls();
  if (operation_ == PostPresetCode) notify(kPresetPostedNotice);
}

void QVTwitterViewController::requestFailed(const std::string& identifier,
                                            const web::RLTwitterError& error) {
  // Sign-in and tweet share this handler, and since they never wait at the same time, both
  // identifiers can be cleared whichever one failed.
  if (identifier != tokenRequestIdentifier_ && identifier != statusRequestIdentifier_) return;
  tokenRequestIdentifier_.reset();
  statusRequestIdentifier_.reset();
  // Domain and code only: the reply may echo what was sent.
  std::fprintf(stderr, "Twitter request failed: %s %d\n", error.error.domain.c_str(),
               error.error.code);
  std::string text = localized("kStringTwitterImageUploadFailed");
  if (error.serviceMessage) text += " (" + *error.serviceMessage + ")";
  showFailure(text);
}

void QVTwitterViewController::textDidChangeInTextView(kit::LXTextView&) {
  // Either way the owner's Upload button follows whether there is a password.
  refreshOwnerControls();
}

void QVTwitterViewController::textViewDidCutPassword(kit::LXTextView&) {
  notify(localized("kStringPasswordCut"));
}

// The password field keeps its original password apart from its displayed string, and canUpload
// reads the original, so both are emptied. The token leaves the defaults and the engine alike, or
// the engine would go on signing with it.
void QVTwitterViewController::logout() {
  web::HttpCookieJar::sharedJar().removeCookiesForSite(
      QUrl(QString::fromStdString(web::RLTwitterEngine::APIRoot())));
  usernameTextField_->setString("");
  passwordTextField_->setString("");
  passwordTextField_->setOriginalPassword("");
  defaults().removeObjectForKey(kUserNameKey);
  defaults().removeObjectForKey(kUserPasswordKey);
  web::OAToken::removeFromUserDefaultsWithServiceProviderName(kTokenProvider, kTokenPrefix);
  defaults().setBool(false, kHaveCachedTokenKey);
  defaults().synchronize();
  twitterEngine_->setAccessToken(std::nullopt);
  refreshOwnerControls();
}

// ---- TwitPic upload -----------------------------------------------------------------------------

void QVTwitterViewController::uploadToTwitPic() {
  std::shared_ptr<const graphics::NSImage> image =
      dataSource_ ? dataSource_->imageForTwitPicUpload() : nullptr;
  const std::vector<uint8_t> jpeg =
      image ? NSDataQVExtesions::dataFromNSImage(*image) : std::vector<uint8_t>{};
  // Empty both when the data source has no picture and when encoding yields nothing. Returning
  // before the start call means the owner has no progress to close.
  if (jpeg.empty()) {
    showFailure(localized("Image cannot be saved"));
    return;
  }
  if (delegate_) delegate_->qvStartUpladingTwitterViewController(*this);
  // OAuth Echo: the header signs a GET of the verification address, which TwitPic sends on to
  // Twitter to confirm the user. TwitPic thus receives a signature and not the password or the
  // token's secret.
  web::OARequestHeader echo(credentialsVerificationURL(), std::string("GET"),
                            web::OAConsumer(kConsumerKey, kConsumerSecret),
                            twitterEngine_->accessToken().value_or(web::OAToken()), twitterRealm());
  // An earlier upload must be silenced before its pointer is replaced, or its late callbacks would
  // be taken for those of the new request.
  forgetActiveRequest();
  activeRequest_ =
      web::ASIFormDataRequest::requestWithURL(QUrl(QString::fromStdString(twitPicUploadURL())));
  activeRequest_->addRequestHeader("X-Verify-Credentials-Authorization",
                                   echo.generateRequestHeaders());
  activeRequest_->addRequestHeader("X-Auth-Service-Provider", credentialsVerificationURL());
  activeRequest_->addPostValue(kTwitPicAPIKey, "key");
  activeRequest_->addPostValue(customMessageTextField_->string(), "message");
  // This QByteArray constructor copies the bytes, so the upload does not depend on the local
  // vector, which is gone before the asynchronous request ends.
  activeRequest_->addData(
      QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())), "image.jpg",
      std::string("image/jpeg"), "media");
  // The counters and both delegates are set before the start, so the first progress call already
  // finds them right.
  uploadingDataLength_ = double(jpeg.size());
  sendedBytes_ = 0;
  activeRequest_->setRequestMethod("POST");
  replyReader_.attach(*activeRequest_);
  activeRequest_->setUploadProgressDelegate(this);
  activeRequest_->startAsynchronous();
}

// Adds up the bytes of each call and measures them against the JPEG alone, though the form's other
// parts are sent too, hence the cap. Of 200 bytes, 50 sent gives 25 + 1 = 26, and 200 sent gives
// 101, cut to 100.
void QVTwitterViewController::requestDidSendBytes(web::ASIHTTPRequest&, int64_t bytes) {
  sendedBytes_ += double(bytes);
  if (!delegate_ || uploadingDataLength_ <= 0) return;
  const int percent =
      int(std::min(100.0, std::floor(sendedBytes_ / uploadingDataLength_ * 100.0) + 1));
  delegate_->qvUpladingTwitterViewControllerUploadPercents(*this, percent);
}

// The request is dropped first, so an owner that asks isUploading from within the finish call gets
// false.
void QVTwitterViewController::finishUpload() {
  activeRequest_.reset();
  if (delegate_) delegate_->qvFinishUpladingTwitterViewController(*this);
  refreshOwnerControls();
}

void QVTwitterViewController::twitPicFinished(const ServiceReplyReader::Reply& reply) {
  // The owner hears that the upload ended before the reply is judged, so its progress closes even
  // when no address came back.
  finishUpload();
  const std::optional<web::JsonValue> json = web::JSONValue(reply.body);
  const web::JsonValue* url = json ? json->get("url") : nullptr;
  // A status below 400 is not enough: without a non-empty "url" string there is nothing to tweet,
  // and the reply is handled as a failure.
  if (reply.status < 400 && url && url->asString() && !url->asString()->empty()) {
    tweetPictureAddress(*url->asString());
    return;
  }
  // Refused, or no address to tweet: the service's own words when it sent some.
  std::optional<std::string> message = web::ServiceErrorMessage::fromReply(reply.body);
  // A wordless 503 ends in " (HTTP 503)", while a 200 without an address gets the plain text.
  if (!message)
    message = localized("kStringTwitterImageUploadFailed") +
              (reply.status >= 400 ? " (HTTP " + std::to_string(reply.status) + ")" : "");
  std::fprintf(stderr, "TwitPic upload answered %d without an address\n", reply.status);
  showFailure(*message);
}

// Reads the tweet text now, so edits made during the upload count. finishUpload has just refreshed
// the owner with nothing pending, and the refresh here shows that posting goes on.
void QVTwitterViewController::tweetPictureAddress(const std::string& address) {
  statusRequestIdentifier_ = twitterEngine_->sendUpdate(tweetTextField_->string() + " " + address);
  if (!statusRequestIdentifier_) showFailure(localized("kStringTwitterImageUploadFailed"));
  refreshOwnerControls();
}

void QVTwitterViewController::twitPicFailed(const foundation::Error& error) {
  std::fprintf(stderr, "TwitPic upload failed: %d\n", error.code);
  activeRequest_.reset();
  // A cancellation gives neither the finish call nor a notice. cancelRequest does not come this
  // way, since it clears the request's delegates first.
  if (ServiceReplyReader::isCancellation(error)) {
    refreshOwnerControls();
    return;
  }
  finishUpload();
  notify("Error: " + error.message);
}

} // namespace sharing
