#pragma once

#include "sharing/BrowserSignIn.h"
#include "sharing/QVTumblrViewControllerDataSource.h"
#include "sharing/QVTumblrViewControllerDelegate.h"
#include "sharing/SharingServicePanel.h"
#include "sharing/TumblrClient.h"
#include "sharing/URLEventRegistry.h"

#include "kit/LXDialogButton.h"
#include "kit/LXTextView.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "platform/appkit/TextField.h"
#include "web/OAToken.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

// The Tumblr panel: signs in with OAuth 1.0a in the browser (request token, the service's
// authorisation page, the "lumiscope://callback" address with its verifier, access token kept
// in the token store), lists the user's blogs and posts the photo with a caption to the chosen
// one. A callback counts only while a sign-in waits for one, and only for its own token. The
// talking to the service is its client's; the panel shows and asks.
class QVTumblrViewController : public SharingServicePanel,
                               private TumblrClientDelegate,
                               public kit::QVPopoverViewDataSource,
                               public kit::QVPopoverViewDelegate,
                               public kit::LXTextViewTextDelegate {
public:
  static constexpr const char* kTokenProvider = "key";
  static constexpr const char* kTokenPrefix = "secure";
  static constexpr const char* kBlogsPopoverSelectedCellKey = "kBlogsPopoverSelectedCellKey";

  using Blog = TumblrBlog;

  QVTumblrViewController();
  ~QVTumblrViewController() override;

  SharingService service() const override { return SharingService::Tumblr; }
  QVTumblrViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(QVTumblrViewControllerDelegate* delegate) { delegate_ = delegate; }
  QVTumblrViewControllerDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVTumblrViewControllerDataSource* dataSource) { dataSource_ = dataSource; }
  void clearDelegates() override;

  void cancelRequest() override;
  void quitController() override;
  void performOperation() override { _uploadImage(); }
  bool canUpload() override { return isSignedIn(); }
  bool respondsToLogOut() const override { return true; }
  bool isSignedIn() override { return client_.accessToken().has_value(); }
  // Forgets the stored sign-in; the panel opened next signs in again.
  void logOut() override;

  const std::vector<Blog>& availableBlogs() const { return _blogs; }
  kit::QVButton* blogComboBox() const { return _blogComboBox; }
  kit::LXTextView* captionTextField() const { return captionTextField_; }
  appkit::TextField* infoTextField() const { return infoTextField_; }
  // Shown while signed out and no sign-in is under way.
  kit::LXDialogButton* signInButton() const { return signInButton_; }
  const std::optional<web::OAToken>& requestToken() const { return requestToken_; }
  const std::optional<web::OAToken>& accessToken() const { return client_.accessToken(); }
  bool isAwaitingCallback() const { return signIn_.isAwaitingCallback(); }
  void buttonBlogClick();

  // A delivered "lumiscope://" address.
  void handleIncomingURL(const std::string& url);

  // ---- pop-over ----------------------------------------------------------------------------
  int64_t qvPopoverViewTableCellHeight() override { return 26; }
  int64_t qvPopoverViewTableViewWidth() override;
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override;
  int64_t qvPopoverViewSelectedCellIndex() override;
  int64_t qvPopoverViewMaxPopoverHeight() override { return 800; }
  appkit::Font qvPopoverViewFont() override;
  void qvPopoverViewDidSelectCellAtIndex(kit::QVLXPopoverView& popover, int64_t row) override;
  void qvPopoverViewWantsRelease(kit::QVLXPopoverView& popover, bool release) override;
  bool qvPopoverViewHasBottomSeparatorAtIndex(kit::QVLXPopoverView&, int64_t) override {
    return false;
  }
  void textDidChangeInTextView(kit::LXTextView&) override {}

protected:
  std::unique_ptr<appkit::View> loadView() override;
  void viewDidLoad() override;

private:
  // What the panel last asked its client for.
  enum class Step { None, RequestToken, AccessToken, Blogs, Post };

  void getRequestToken();
  void _getUserInfo();
  void _uploadImage();
  void forgetSignIn();
  void finishPost(const std::optional<std::string>& failure);
  void updateBlogButton();
  size_t chosenBlogRow() const;
  void showState(const std::string& text);
  void removeBlogPopover();
  void signInChanged();
  void updateSignInButton();

  void tumblrClientDidObtainRequestToken(TumblrClient&, const web::OAToken& token) override;
  void tumblrClientDidObtainAccessToken(TumblrClient&, const web::OAToken& token) override;
  void tumblrClientDidListBlogs(TumblrClient&, const std::vector<TumblrBlog>& blogs) override;
  void tumblrClientDidPost(TumblrClient&) override;
  void tumblrClientSentBytes(TumblrClient&, uint64_t sent, uint64_t total) override;
  void tumblrClientDidFail(TumblrClient&, const TumblrFailure& failure) override;

  QVTumblrViewControllerDelegate* delegate_ = nullptr;
  QVTumblrViewControllerDataSource* dataSource_ = nullptr;
  QPointer<kit::LXTextView> captionTextField_;
  QPointer<appkit::TextField> infoTextField_;
  QPointer<kit::QVButton> _blogComboBox;
  QPointer<kit::LXDialogButton> signInButton_;
  QPointer<kit::QVLXPopoverView> blogPopoverView;
  bool isBlogPopUpActive = false;
  std::optional<web::OAToken> requestToken_;
  BrowserSignIn signIn_{&TumblrClient::extractFromCallbackURL};
  Step step_ = Step::None;
  std::vector<Blog> _blogs;
  TumblrClient client_{this};
  URLEventRegistration urlEvents_;
};

} // namespace sharing
