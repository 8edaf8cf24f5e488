/*
 * Declares a panel that is at once the delegate of its Twitter engine, its login fields and its
 * upload's progress, with a ServiceReplyReader turning TwitPic's answer into one of two callbacks.
 * The owner sets a delegate and a data source, calls performOperation, and follows progress
 * through the delegate and isPosting. The pending identifiers and the active request are the
 * shared state that ties the callbacks to the step they belong to. The engine and progress
 * interfaces are inherited privately, so outside code cannot use the panel through them.
 */
#pragma once

#include "sharing/QVTwitterViewControllerDataSource.h"
#include "sharing/QVTwitterViewControllerDelegate.h"
#include "sharing/ServiceReplyReader.h"
#include "sharing/SharingServicePanel.h"

#include "kit/LXDialogButton.h"
#include "kit/LXTextView.h"
#include "platform/appkit/TextField.h"
#include "web/ASIFormDataRequest.h"
#include "web/ASIHTTPRequestDelegate.h"
#include "web/ASIProgressDelegate.h"
#include "web/RLTwitterEngine.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

namespace sharing {

// The Twitter panel: signs the user in with user name and password (the xAuth exchange),
// then uploads the picture to TwitPic with an OAuth Echo credential and tweets its address
// (operation 0), or tweets a Preset Code (operation 1). The login and the access token are
// remembered in the user defaults until the user logs out. Every failure, a refusal by
// either service included, ends in a notice; a cancelled upload ends quietly.
class QVTwitterViewController : public SharingServicePanel,
                                private web::RLTwitterEngineDelegate,
                                private kit::LXTextViewTextDelegate,
                                private web::ASIProgressDelegate {
public:
  // The constructor takes these as a plain int, so the numbers are part of the interface and must
  // stay as they are.
  enum Operation { UploadImage = 0, PostPresetCode = 1 };

  // Written by storeLogin and cleared by logout; the constructor reads it to choose where the
  // focus goes.
  static constexpr const char* kHaveCachedTokenKey = "haveCachedToken";
  static constexpr const char* kUserNameKey = "k_Twitter_User_Name_Key";
  // Holds the text field's encrypted form of the password, not the typed one.
  static constexpr const char* kUserPasswordKey = "k_Twitter_User_Password_Key";
  // Provider and prefix together name the stored token. Storing and removing must use the same
  // pair, or a logout would leave the token behind.
  static constexpr const char* kTokenProvider = "OAuth_provider";
  static constexpr const char* kTokenPrefix = "Lumiscope";
  static constexpr const char* kConsumerKey = "Kq4Vt8RmZp2XwL6nHb3Ys";
  static constexpr const char* kConsumerSecret = "Pz9Zr7UpIy3Is9ZjSz7Xl0Oj0Qe2Rl3On3Mn2Sr5F";
  static constexpr const char* kTwitPicAPIKey = "9e2e69e90d4ad3b841476f31bdb7592e";
  static constexpr const char* kPresetPostedNotice = "Preset successfully uploaded";

  // Builds the view at once, so the outlets can be used as soon as the constructor returns.
  explicit QVTwitterViewController(int operation);
  ~QVTwitterViewController() override;

  SharingService service() const override { return SharingService::Twitter; }
  int operation() const { return operation_; }
  QVTwitterViewControllerDelegate* delegate() const { return delegate_; }
  // Neither the delegate nor the data source is owned. Whoever sets them must call clearDelegates
  // or set null before they are destroyed.
  void setDelegate(QVTwitterViewControllerDelegate* delegate) { delegate_ = delegate; }
  QVTwitterViewControllerDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVTwitterViewControllerDataSource* dataSource) { dataSource_ = dataSource; }
  void clearDelegates() override;

  void cancelRequest() override;
  void quitController() override;
  void performOperation() override;
  bool canUpload() override;
  // From the sign-in until the tweet is out.
  bool isPosting() const override;
  void logoutButtonClick() { logout(); }
  void logout();

  // The addresses the panel talks to, from the service table.
  static std::string credentialsVerificationURL();
  static std::string twitterRealm();
  static std::string twitPicUploadURL();

  // Outlets.
  kit::LXTextView* usernameTextField() const { return usernameTextField_; }
  kit::LXTextView* passwordTextField() const { return passwordTextField_; }
  kit::LXTextView* tweetTextField() const { return tweetTextField_; }
  kit::LXTextView* customMessageTextField() const { return customMessageTextField_; }
  // True only during the TwitPic transfer, whereas isPosting also covers the sign-in and the
  // tweet.
  bool isUploading() const { return activeRequest_ != nullptr; }

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  // Runs only with a fresh access token already set in the engine.
  void postStep();
  void postPresetCode();
  void uploadToTwitPic();
  void finishUpload();
  void tweetPictureAddress(const std::string& address);
  // Shows the notice, then refreshes the owner's controls, so callers should clear their pending
  // state first.
  void showFailure(const std::string& text);
  void refreshOwnerControls();
  void forgetActiveRequest();
  void storeLogin(const web::OAToken& token);

  // Engine.
  void accessTokenReceived(const web::OAToken& token, const std::string& identifier) override;
  void requestSucceeded(const std::string& identifier) override;
  void requestFailed(const std::string& identifier, const web::RLTwitterError& error) override;
  void statusesReceived(const std::vector<web::JsonValue>&, const std::string&) override {}
  // Login fields.
  void textDidChangeInTextView(kit::LXTextView& textView) override;
  void textViewDidCutPassword(kit::LXTextView& textView) override;
  // TwitPic upload.
  void twitPicFinished(const ServiceReplyReader::Reply& reply);
  void twitPicFailed(const foundation::Error& error);
  void requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) override;

  int operation_;
  std::unique_ptr<web::RLTwitterEngine> twitterEngine_;
  // Set only while a picture is on its way to TwitPic.
  std::shared_ptr<web::ASIFormDataRequest> activeRequest_;
  // Both callbacks capture this, and the request points at the reader. Members are destroyed in
  // reverse order, so the reader would go before the request; the destructor therefore detaches
  // the request first.
  ServiceReplyReader replyReader_{
      [this](web::ASIHTTPRequest&, const ServiceReplyReader::Reply& r) { twitPicFinished(r); },
      [this](web::ASIHTTPRequest&, const foundation::Error& e) { twitPicFailed(e); }};
  // Each is empty unless its request is pending, and an empty one matches no answer.
  std::optional<std::string> tokenRequestIdentifier_;
  std::optional<std::string> statusRequestIdentifier_;
  // The JPEG's size in bytes, the divisor for the percentage; progress is not reported while it is
  // 0.
  double uploadingDataLength_ = 0;
  double sendedBytes_ = 0;
  QVTwitterViewControllerDelegate* delegate_ = nullptr;
  QVTwitterViewControllerDataSource* dataSource_ = nullptr;

  // The view tree owns the widgets. A QPointer turns null when its widget is deleted, which
  // canUpload checks for.
  QPointer<kit::LXTextView> usernameTextField_;
  QPointer<kit::LXTextView> passwordTextField_;
  QPointer<kit::LXTextView> tweetTextField_;
  QPointer<kit::LXTextView> customMessageTextField_;
  QPointer<appkit::TextField> tweetMessageTextField_;
  QPointer<appkit::TextField> yourMessageTextField_;
};

} // namespace sharing
