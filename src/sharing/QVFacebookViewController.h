#pragma once

#include "sharing/BrowserSignIn.h"
#include "sharing/QVFacebookAccessTokenValidator.h"
#include "sharing/QVFacebookAddresses.h"
#include "sharing/QVFacebookAlbumHandler.h"
#include "sharing/QVFacebookViewControllerDataSource.h"
#include "sharing/QVFacebookViewControllerDelegate.h"
#include "sharing/QVFacebookWebView.h"
#include "sharing/ServiceReplyReader.h"
#include "sharing/SharingServicePanel.h"
#include "sharing/URLEventRegistry.h"

#include "kit/LXDialogButton.h"
#include "kit/LXTextView.h"
#include "kit/QVAbstractProgressIndicator.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "platform/appkit/TextField.h"
#include "web/ASIFormDataRequest.h"
#include "web/ASIHTTPRequestDelegate.h"
#include "web/ASIProgressDelegate.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

// The Facebook panel: signs the user in on the service's own page in a web view, takes the
// access token from the page's answer (a navigation to the redirect address, stopped
// before it loads), checks a stored token before trusting it, lists the albums that take
// uploads, creates one on request, uploads the picture with a caption (operation 0) or
// posts a Preset Code to the user's feed (operation 1), and signs out. Every answer ends
// in a callback or a notice; the service's refusals are failures with its own message.
// Where no web view can be made (no web engine, or a host process that did not prepare for
// one) the sign-in page opens in the desktop's browser instead, and its answer comes back
// through the "lumiscope://callback" address, bound to the sign-in by a fresh state.
class QVFacebookViewController : public SharingServicePanel,
                                 private QVFacebookAlbumHandlerDelegate,
                                 private QVFacebookAccessTokenValidatorDelegate,
                                 private kit::QVPopoverViewDataSource,
                                 private kit::QVPopoverViewDelegate,
                                 private web::ASIProgressDelegate {
public:
  enum Operation { UploadImage = 0, PostPresetCode = 1 };

  static constexpr const char* kAccessTokenKey = "facebook.accessToken";
  static constexpr const char* kAlbumsPopoverSelectedCellKey = "kAlbumsPopoverSelectedCellKey";
  static constexpr const char* kDefaultAlbum = "Lumiscope Photos";
  static constexpr const char* kCreateNewAlbum = "Create New Album";
  static constexpr const char* kAlreadyUploadedNotice =
      "This image is already uploaded to Facebook";

  explicit QVFacebookViewController(int operation);
  ~QVFacebookViewController() override;

  SharingService service() const override { return SharingService::Facebook; }
  int operation() const { return operation_; }
  QVFacebookViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(QVFacebookViewControllerDelegate* delegate) { delegate_ = delegate; }
  QVFacebookViewControllerDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVFacebookViewControllerDataSource* dataSource) { dataSource_ = dataSource; }
  void clearDelegates() override;

  void run() override;
  void cancelRequest() override;
  void quitController() override;
  void performOperation() override;
  bool canUpload() override { return accessToken_.has_value(); }
  bool respondsToLogOut() const override { return true; }
  void logOut() override;
  appkit::View* secondView() override { return secondView_; }

  const std::optional<std::string>& accessToken() const { return accessToken_; }
  // Keeps the token and stores it (an empty or absent one removes the stored one).
  void setAccessToken(std::optional<std::string> token);
  // The rows of the album list as shown.
  std::vector<std::string> possibleAlbums() const;
  const std::vector<std::string>& albumIDs() const { return albumIDs_; }
  // The chosen row, kept within the list.
  size_t selectedAlbumRow() const;
  void selectAlbumRow(size_t row);
  void buttonAlbumClick();
  // The name proposed for a new album: the default, or it with the first free number.
  std::string defaultNewAlbumName() const;

  // Outlets.
  QVFacebookWebView* webView() const { return webView_.get(); }
  appkit::TextField* userNameLabel() const { return userNameLabel_; }
  kit::LXTextView* customMessageTextField() const { return customMessageTextField_; }
  kit::LXTextView* customAlbumNameTextField() const { return customAlbumNameTextField_; }
  kit::QVButton* albumComboBox() const { return albumComboBox_; }
  kit::QVLXPopoverView* albumPopoverView() const { return albumPopoverView_; }
  bool isSpinning() const { return spinning_; }
  // The browser road: whether a sign-in waits for its answer, the text that says what to do,
  // and the button that opens the sign-in page again.
  bool isAwaitingBrowserSignIn() const { return browserSignIn_.isAwaitingCallback(); }
  appkit::TextField* browserSignInLabel() const { return browserSignInLabel_; }
  kit::LXDialogButton* browserSignInButton() const { return browserSignInButton_; }
  bool isSignedInViewShown() const;

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  std::unique_ptr<appkit::View> makeSecondView();
  void showSignIn();
  void signInInBrowser();
  void showBrowserSignInState(const std::string& text);
  void handleIncomingURL(const std::string& url);
  void showSignedInView();
  void startSpinner();
  void stopSpinner();
  bool handleNavigation(const QUrl& url, bool isRedirect);
  void tokenArrived(const std::string& token);
  QVFacebookAlbumHandler& albumHandler();
  QVFacebookAccessTokenValidator& tokenValidator();
  void updateAlbumControls();
  void uploadImage();
  void postPresetOnTheWall();
  void createNewAlbum();
  void send(std::shared_ptr<web::ASIFormDataRequest> request);
  void forgetActiveRequest();
  void removeAlbumPopover();
  void uploadEnded(bool succeeded, const std::string& failureText);

  void albumHandlerDelegateDidFinishRequest(QVFacebookAlbumHandler& handler) override;
  void albumHandlerDelegateDidFailRequest(QVFacebookAlbumHandler& handler,
                                          const std::string& message) override;
  void accessTokenValidatorDidFinishRequest(QVFacebookAccessTokenValidator& validator) override;
  void replyArrived(const ServiceReplyReader::Reply& reply);
  void requestFailed(const foundation::Error& error);
  void requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) override;
  int64_t qvPopoverViewTableCellHeight() override { return 26; }
  int64_t qvPopoverViewTableViewWidth() override;
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override { return possibleAlbums(); }
  int64_t qvPopoverViewSelectedCellIndex() override;
  int64_t qvPopoverViewMaxPopoverHeight() override { return 800; }
  appkit::Font qvPopoverViewFont() override;
  void qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover, int64_t row) override;
  void qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool release) override;
  bool qvPopoverViewHasBottomSeparatorAtIndex(kit::QVLXPopoverView& popover, int64_t row) override;

  int operation_;
  std::optional<std::string> accessToken_;
  std::vector<std::string> possibleAlbums_;
  std::vector<std::string> albumIDs_;
  std::unique_ptr<QVFacebookAlbumHandler> albumsHandler_;
  std::unique_ptr<QVFacebookAccessTokenValidator> accessTokenValidator_;
  std::shared_ptr<web::ASIFormDataRequest> activeRequest_;
  ServiceReplyReader replyReader_{
      [this](web::ASIHTTPRequest&, const ServiceReplyReader::Reply& r) { replyArrived(r); },
      [this](web::ASIHTTPRequest&, const foundation::Error& e) { requestFailed(e); }};
  double sendedBytes_ = 0;
  double uploadingDataLength_ = 0;
  bool spinning_ = false;
  bool creatingAlbum_ = false; // an upload waits for the new album
  bool isAlbumPopUpActive_ = false;
  QVFacebookViewControllerDelegate* delegate_ = nullptr;
  QVFacebookViewControllerDataSource* dataSource_ = nullptr;

  std::unique_ptr<QVFacebookWebView> webView_;
  // The answer carries the sign-in's state where OAuth 1 carries its request token, and the
  // access token where it carries the verifier.
  BrowserSignIn browserSignIn_{&QVFacebookAddresses::readBrowserCallback};
  URLEventRegistration urlEvents_;
  QPointer<appkit::View> secondView_;
  QPointer<appkit::TextField> browserSignInLabel_;
  QPointer<kit::LXDialogButton> browserSignInButton_;
  QPointer<appkit::TextField> userNameLabel_;
  QPointer<kit::LXTextView> customMessageTextField_;
  QPointer<appkit::TextField> customMessageLabel_;
  QPointer<kit::QVButton> albumComboBox_;
  QPointer<appkit::View> albumBackgroundComboBox_;
  QPointer<appkit::TextField> albumLabel_;
  QPointer<appkit::TextField> customAlbumNameLabel_;
  QPointer<kit::LXTextView> customAlbumNameTextField_;
  QPointer<kit::QVLXPopoverView> albumPopoverView_;
  QPointer<kit::QVAbstractProgressIndicator> progressIndicator_;
  QPointer<appkit::View> spinnerBackground_;
};

} // namespace sharing
