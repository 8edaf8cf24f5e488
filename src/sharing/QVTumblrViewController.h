#pragma once

#include "sharing/QVTumblrViewControllerDataSource.h"
#include "sharing/QVTumblrViewControllerDelegate.h"
#include "sharing/SharingServicePanel.h"
#include "sharing/URLEventRegistry.h"

#include "kit/LXTextView.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "platform/appkit/TextField.h"
#include "web/ASIFormDataRequest.h"
#include "web/OADataFetcher.h"
#include "web/OAToken.h"

#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

// The pieces of a callback query ("a=1&b=2"): a later piece of the same name wins, values
// stay percent-encoded, and a piece without "=" has an empty value.
std::map<std::string, std::string> ExtractURLQueryParameter(const std::string& query);

// The Tumblr panel: signs in with OAuth 1.0a in the browser (request token, the service's
// authorisation page, the "lumiscope://callback" address with its verifier, access token kept
// in the token store), lists the user's blogs and posts the photo with a caption to the chosen
// one. A callback counts only while a sign-in waits for one, and only for its own token.
class QVTumblrViewController : public SharingServicePanel,
                               private web::ASIHTTPRequestDelegate,
                               private web::ASIProgressDelegate,
                               public kit::QVPopoverViewDataSource,
                               public kit::QVPopoverViewDelegate,
                               public kit::LXTextViewTextDelegate {
public:
  static constexpr const char* kConsumerKey = "Wc8Tq3Lm7Zx2Pv9Rk4Nb6Hs1Gd5Fy0Ja3Ue8Ko2Mi7Xt4Qw9Lz";
  static constexpr const char* kConsumerSecret =
      "Rb2Yk7Vn4Qp9Ls3Hd8Zc1Mx6Tw5Gf0Je7Ua2Nk9Pi4Xo3Wr8Sq";
  static constexpr const char* kCallbackURL = "lumiscope://callback";
  static constexpr const char* kTokenProvider = "key";
  static constexpr const char* kTokenPrefix = "secure";
  static constexpr const char* kBlogsPopoverSelectedCellKey = "kBlogsPopoverSelectedCellKey";
  static constexpr const char* kBlogDomain = ".tumblr.com";

  struct Blog {
    std::string blogName;
    std::string blogTitle;
    bool operator==(const Blog&) const = default;
  };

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
  bool canUpload() override { return true; }
  bool respondsToLogOut() const override { return true; }
  // Forgets the stored sign-in and starts a new one.
  void logOut() override;

  const std::vector<Blog>& availableBlogs() const { return _blogs; }
  kit::QVButton* blogComboBox() const { return _blogComboBox; }
  kit::LXTextView* captionTextField() const { return captionTextField_; }
  appkit::TextField* infoTextField() const { return infoTextField_; }
  const std::optional<web::OAToken>& requestToken() const { return requestToken_; }
  const std::optional<web::OAToken>& accessToken() const { return accessToken_; }
  bool isAwaitingCallback() const { return awaitingCallback_; }
  void buttonBlogClick();

  // A delivered "lumiscope://" address.
  void handleIncomingURL(const std::string& url);
  static bool extractFromCallbackURL(const std::string& url, std::string* requestToken,
                                     std::string* verifier);
  // Only names that are a host label can go into an address's path.
  static bool isUsableBlogName(const std::string& name);
  // The blogs of a "v2/user/info" answer; blogs without a usable name are left out.
  static std::vector<Blog> blogsFromUserInfo(const std::string& body);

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
  void getRequestToken();
  void requestTokenTicketDidFinishWithData(const web::OAServiceTicket& ticket,
                                           const QByteArray& data);
  void requestTokenTicketDidFailWithError(const web::OAServiceTicket&, const foundation::Error&);
  void getAccessTokenWithVerifier(const std::string& verifier);
  void accessTokenTicketDidFinishWithData(const web::OAServiceTicket& ticket,
                                          const QByteArray& data);
  void accessTokenTicketDidFailWithError(const web::OAServiceTicket&, const foundation::Error&);
  void _getUserInfo();
  void _uploadImage();
  void startFormRequest(std::shared_ptr<web::ASIFormDataRequest> request);
  std::shared_ptr<web::ASIFormDataRequest>
  signedFormRequest(const QUrl& url, const std::vector<web::OARequestParameter>& parameters);
  void dropActiveRequest();
  void receiveBlogList(web::ASIHTTPRequest& request);
  void finishPost(const std::optional<std::string>& failure);
  void updateBlogButton();
  size_t chosenBlogRow() const;
  void showState(const std::string& text);
  void removeBlogPopover();

  void requestFinished(web::ASIHTTPRequest& request) override;
  void requestFailed(web::ASIHTTPRequest& request) override;
  void requestDidSendBytes(web::ASIHTTPRequest& request, int64_t bytes) override;

  QVTumblrViewControllerDelegate* delegate_ = nullptr;
  QVTumblrViewControllerDataSource* dataSource_ = nullptr;
  QPointer<kit::LXTextView> captionTextField_;
  QPointer<appkit::TextField> infoTextField_;
  QPointer<kit::QVButton> _blogComboBox;
  QPointer<kit::QVLXPopoverView> blogPopoverView;
  bool isBlogPopUpActive = false;
  double _sendedBytes = 0;
  std::optional<web::OAToken> requestToken_;
  std::optional<web::OAToken> accessToken_;
  bool awaitingCallback_ = false;
  bool posting_ = false;
  std::shared_ptr<web::ASIFormDataRequest> _activeRequest;
  std::vector<Blog> _blogs;
  std::unique_ptr<web::OADataFetcher> _dataFetcher;
  URLEventRegistration urlEvents_;
};

} // namespace sharing
