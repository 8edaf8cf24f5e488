/*
 * Declares a panel that acts as its own request delegate, pop-over data source and pop-over
 * delegate, so network answers and list choices come back to one object. The request delegate is a
 * private base, so outside code cannot use the panel as one. All network work shares one request,
 * and the step constants tell its uses apart. The owner is reached through plain pointers, while
 * the views are watched through QPointers that turn null when a view is deleted.
 */
#pragma once

#include "sharing/BrowserSignIn.h"
#include "sharing/OFFlickrAPIContext.h"
#include "sharing/OFFlickrAPIRequest.h"
#include "sharing/QVFlickrViewControllerDataSource.h"
#include "sharing/QVFlickrViewControllerDelegate.h"
#include "sharing/SharingServicePanel.h"
#include "sharing/URLEventRegistry.h"

#include "kit/AMIndeterminateProgressIndicatorCell.h"
#include "kit/LXTextView.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "platform/appkit/TextField.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

// The Flickr panel: signs in with OAuth in the browser (the "lumiscope://callback" address
// brings the verifier back), checks a stored sign-in with "flickr.test.login", and uploads the
// photo with a title, description, tags and who may see it. A callback counts only while a
// sign-in waits for one, and only for its own request token.
class QVFlickrViewController : public SharingServicePanel,
                               private OFFlickrAPIRequestDelegate,
                               public kit::QVPopoverViewDataSource,
                               public kit::QVPopoverViewDelegate {
public:
  static constexpr const char* kAPIKey = "4f54924c75a5fcf6027e74f3057fc35a";
  static constexpr const char* kSharedSecret = "b71604f9dee2baa3";
  // Used twice: sent with the request for a token, and compared with the address that comes back.
  // Both uses have to stay the same string.
  static constexpr const char* kCallbackURL = "lumiscope://callback";
  // Saved and removed together with the token secret; if either one is missing, the panel counts
  // as having no stored sign-in.
  static constexpr const char* kAuthTokenKey = "flickr.authToken";
  static constexpr const char* kTokenSecretKey = "flickr.tokenSecret";
  // Holds an index into visibilityLabels(), not the label's text.
  static constexpr const char* kVisibilityKey = "kFlickrVisibilityPopoverSelectedCellKey";
  // Covers the whole sign-in, from the request token through the browser to the access token.
  // canUpload is false while this is the step.
  static constexpr const char* kGetAuthTokenStep = "kGetAuthTokenStep";
  // Set while a stored or new token is being checked; the token is already in use by then.
  static constexpr const char* kTestLoginStep = "kTestLoginStep";
  static constexpr const char* kUploadStep = "kUploadStep";
  // The limit for each side, in points; a picture is scaled when either side exceeds it.
  static constexpr double kLargestSide = 2048;

  QVFlickrViewController();
  ~QVFlickrViewController() override;

  SharingService service() const override { return SharingService::Flickr; }
  QVFlickrViewControllerDelegate* delegate() const { return delegate_; }
  // The panel does not own its delegate or data source. An owner that goes away first has to call
  // clearDelegates, or the panel would use a dangling pointer.
  void setDelegate(QVFlickrViewControllerDelegate* delegate) { delegate_ = delegate; }
  QVFlickrViewControllerDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVFlickrViewControllerDataSource* dataSource) { dataSource_ = dataSource; }
  void clearDelegates() override;

  void cancelRequest() override;
  void quitController() override;
  void performOperation() override;
  bool canUpload() override;
  bool respondsToLogOut() const override { return true; }
  // Also true while the login check is still running, since the token is put in place before the
  // answer.
  bool isSignedIn() override { return canUpload(); }
  // Forgets the stored sign-in; the panel opened next signs in again.
  void logOut() override;

  // The labels of who may see an upload, and the upload arguments an index gives.
  static const std::vector<std::string>& visibilityLabels();
  static std::vector<std::pair<std::string, std::string>> visibilityArguments(int64_t index);
  // The picture as uploaded: fitted within 2048 × 2048 points when larger.
  static std::shared_ptr<const graphics::NSImage>
  imageForUpload(std::shared_ptr<const graphics::NSImage> image);

  // The registered URL handler ends up here. An address that does not fit the waiting sign-in only
  // brings up a message.
  void handleIncomingURL(const std::string& url);
  void visibilityComboBoxClick();

  // ---- outlets and state (for the share window and tests) ----------------------------------
  appkit::TextField* infoString() const { return infoString_; }
  // Shown while not signed in: starts the sign-in in the browser (again).
  kit::QVButton* signInButton() const { return signInButton_; }
  kit::QVButton* visibilityComboBox() const { return visibilityComboBox_; }
  kit::LXTextView* titleTextField() const { return titleTextField_; }
  kit::LXTextView* descriptionTextField() const { return descriptionTextField_; }
  kit::LXTextView* tagsTextField() const { return tagsTextField_; }
  // Refers to the request's own text, which changes with the next step, so copy it if the old
  // value is still needed.
  const std::string& step() const { return flickrRequest().sessionInfo(); }
  bool isAwaitingCallback() const { return signIn_.isAwaitingCallback(); }
  bool isSpinning() const { return spinnerCell_.isSpinning(); }

  // ---- pop-over ----------------------------------------------------------------------------
  int64_t qvPopoverViewTableCellHeight() override { return 26; }
  // Takes the drop-down button's width, so the list lines up with it, or 0 when the button is
  // gone.
  int64_t qvPopoverViewTableViewWidth() override;
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override {
    return visibilityLabels();
  }
  int64_t qvPopoverViewSelectedCellIndex() override;
  // Three rows of 26 points need only 78, so this limit does not cut the list.
  int64_t qvPopoverViewMaxPopoverHeight() override { return 800; }
  appkit::Font qvPopoverViewFont() override;
  void qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover, int64_t row) override;
  void qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool release) override;
  bool qvPopoverViewHasBottomSeparatorAtIndex(kit::QVLXPopoverView&, int64_t) override {
    return false;
  }

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  OFFlickrAPIContext& flickrCtx();
  // Const, yet gives a changeable request, so that step() can use it from a const method.
  OFFlickrAPIRequest& flickrRequest() const;
  void getAuthToken();
  void testAuthToken();
  void setSpinning(bool spinning);
  void spinnerAnimation();
  void updateVisibilityControls();
  // Reads the defaults on each call and keeps no copy, so panels share one choice.
  static int64_t storedVisibilityIndex();
  void removeVisibilityPopover();
  void finishUpload();

  void flickrAPIRequestDidObtainOAuthRequestToken(OFFlickrAPIRequest&, const std::string& token,
                                                  const std::string& secret) override;
  void flickrAPIRequestDidObtainOAuthAccessToken(OFFlickrAPIRequest&, const std::string& token,
                                                 const std::string& secret, const std::string&,
                                                 const std::string&, const std::string&) override;
  void flickrAPIRequestDidCompleteWithResponse(OFFlickrAPIRequest&,
                                               const foundation::Value& response) override;
  void flickrAPIRequestImageUploadSentBytes(OFFlickrAPIRequest&, uint64_t sent,
                                            uint64_t total) override;
  void flickrAPIRequestDidFailWithError(OFFlickrAPIRequest&,
                                        const foundation::Error& error) override;

  QVFlickrViewControllerDelegate* delegate_ = nullptr;
  QVFlickrViewControllerDataSource* dataSource_ = nullptr;
  // Has to stay above flickrRequest_: the request is built from this context, and members are
  // destroyed in reverse order, so the request goes first.
  std::unique_ptr<OFFlickrAPIContext> flickrCtx_;
  mutable std::unique_ptr<OFFlickrAPIRequest> flickrRequest_;
  kit::AMIndeterminateProgressIndicatorCell spinnerCell_;
  // The panel does not delete these views through the pointers, and they can vanish before it
  // does; hence the null checks before many uses.
  QPointer<appkit::View> _progressIndicator;
  QPointer<appkit::View> _spinnerBackground;
  QPointer<appkit::TextField> infoString_;
  QPointer<kit::QVButton> signInButton_;
  QPointer<kit::QVButton> visibilityComboBox_;
  QPointer<kit::LXTextView> titleTextField_;
  QPointer<kit::LXTextView> descriptionTextField_;
  QPointer<kit::LXTextView> tagsTextField_;
  QPointer<kit::QVLXPopoverView> visibilityPopoverView;
  // Has to agree with visibilityPopoverView: a click flips it, and removeVisibilityPopover resets
  // both.
  bool isVisibilityPopUpActive = false;
  // Its handler captures the panel. As a member the timer cannot outlive it, and the destructor
  // stops it before the rest is taken down.
  QTimer theTimer;
  // The sign-in helper leaves reading the address to this function, which fills in the request
  // token and verifier; the token is then compared with the one the sign-in waits for.
  BrowserSignIn signIn_{[](const std::string& url, std::string* token, std::string* verifier) {
    return OFFlickrAPIRequest::OFExtractOAuthCallback(url, kCallbackURL, token, verifier);
  }};
  // Keeps the URL handler registered. The handler captures this, so the registration has to end no
  // later than the panel.
  URLEventRegistration urlEvents_;
};

} // namespace sharing
