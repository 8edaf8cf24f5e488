/*
 * Declares the panel that owns the SmugMug client, the pending sign-in and the album list, and
 * that also supplies the album pop-over with its rows and sizes. Clicks and incoming addresses
 * enter through the public actions, and the client's answers return through a privately inherited
 * delegate. The chosen album has no field of its own: it is kept in the user defaults and looked
 * up in the current list when needed.
 */
#pragma once

#include "sharing/BrowserSignIn.h"
#include "sharing/SmugMugClient.h"
#include "sharing/URLEventRegistry.h"

#include "kit/LXDialogButton.h"
#include "kit/LXProgressBar.h"
#include "kit/LXTextView.h"
#include "kit/QVButton.h"
#include "kit/QVLXPopoverView.h"
#include "kit/QVPopoverViewDataSource.h"
#include "kit/QVPopoverViewDelegate.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/graphics/NSImage.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sharing {

// The SmugMug upload window's content: signs in with OAuth 1.0a in the browser (the
// "lumiscope://callback" address brings the verifier back; the access token is kept in the
// token store), lists the user's albums, and uploads the photo with its title into the chosen
// album, with progress and Cancel. Success and failure are shown with the service's own words.
// A callback counts only while a sign-in waits for one, and only for its own request token.
class SmugMugUploadViewController : public appkit::ViewController,
                                    private SmugMugClientDelegate,
                                    public kit::QVPopoverViewDataSource,
                                    public kit::QVPopoverViewDelegate {
public:
  // SmugMugUploadWindow adds its margins to this size, which makes the dialog 600 by 460.
  static constexpr appkit::Size kViewSize{560, 380};
  // The provider and the prefix together name the stored token. Saving, loading and removing must
  // use the same pair, and a change to either leaves existing sign-ins unfound.
  static constexpr const char* kTokenProvider = "SmugMug";
  static constexpr const char* kTokenPrefix = "Lumiscope";
  // Holds the album's address, not its title or row, so renaming or reordering albums keeps the
  // choice.
  static constexpr const char* kSelectedAlbumKey = "kSmugMugSelectedAlbumUriKey";

  // A null image is accepted here; buttonUploadClick() then reports that it cannot be saved.
  SmugMugUploadViewController(std::shared_ptr<const graphics::NSImage> image, std::string imageName,
                              std::string apiKey, std::string apiSecret);
  ~SmugMugUploadViewController() override;

  // ---- actions -------------------------------------------------------------------------------
  void buttonUploadClick();
  // Does nothing unless an upload is running, so it may be called at any time.
  void buttonCancelClick();
  // Log Out while signed in; Sign In otherwise.
  void buttonAccountClick();
  void buttonAlbumClick();
  void handleIncomingURL(const std::string& url);

  // ---- outlets and state -----------------------------------------------------------------------
  appkit::TextField* infoTextField() const { return infoTextField_; }
  kit::QVButton* albumComboBox() const { return albumComboBox_; }
  kit::QVLXPopoverView* albumPopoverView() const { return albumPopoverView_; }
  kit::LXTextView* titleTextField() const { return titleTextField_; }
  kit::LXProgressBar* progressBar() const { return progressBar_; }
  kit::LXDialogButton* uploadButton() const { return uploadButton_; }
  kit::LXDialogButton* cancelButton() const { return cancelButton_; }
  kit::LXDialogButton* accountButton() const { return accountButton_; }
  const std::vector<SmugMugAlbum>& albums() const { return albums_; }
  const std::string& userName() const { return userName_; }
  // Tells only that a token is held. One that the service has withdrawn still counts until a
  // request fails because of it.
  bool isSignedIn() const { return client_.accessToken().has_value(); }
  bool isAwaitingCallback() const { return signIn_.isAwaitingCallback(); }
  bool isUploading() const { return uploading_; }

  // ---- album pop-over ----------------------------------------------------------------------
  int64_t qvPopoverViewTableCellHeight() override { return 26; }
  int64_t qvPopoverViewTableViewWidth() override;
  std::vector<std::string> qvPopoverViewTableViewCellsArray() override;
  // Looked up anew on each call, so it follows the stored choice and the current list.
  int64_t qvPopoverViewSelectedCellIndex() override { return int64_t(chosenAlbumRow()); }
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
  void signIn();
  void listAlbums();
  // Leaves the status text, the controls and uploading_ to the caller.
  void forgetSignIn();
  void showState(const std::string& text);
  void updateControls();
  void updateAlbumButton();
  // Returns 0 when nothing matches and also when there are no albums, so test albums_ before
  // indexing with it.
  size_t chosenAlbumRow() const;
  void endUpload();
  void removeAlbumPopover();

  void smugMugClientDidObtainRequestToken(SmugMugClient&, const web::OAToken& token) override;
  void smugMugClientDidObtainAccessToken(SmugMugClient&, const web::OAToken& token) override;
  void smugMugClientDidListAlbums(SmugMugClient&, const std::string& userName,
                                  const std::vector<SmugMugAlbum>& albums) override;
  void smugMugClientDidUpload(SmugMugClient&, const std::string& imageAddress) override;
  void smugMugClientSentBytes(SmugMugClient&, uint64_t sent, uint64_t total) override;
  void smugMugClientDidFail(SmugMugClient&, const SmugMugFailure& failure) override;

  std::shared_ptr<const graphics::NSImage> image_;
  std::string imageName_;
  // Receives this panel as its delegate at construction; the destructor takes it away again before
  // cancelling.
  SmugMugClient client_;
  // Held from the request token's arrival until the access token's, and dropped when a sign-in
  // starts over or is forgotten.
  std::optional<web::OAToken> requestToken_;
  // Given the client's own parser, so the callback's format is known in one place.
  BrowserSignIn signIn_{&SmugMugClient::extractFromCallbackURL};
  // True from the start of an upload until its answer, failure or cancellation. Meanwhile the
  // account, album and title controls are disabled.
  bool uploading_ = false;
  std::string userName_;
  // In the order the client delivered them; pop-over rows are indexes into this list.
  std::vector<SmugMugAlbum> albums_;
  URLEventRegistration urlEvents_;

  // These pointers are null before loadView() and become null again when their widgets are
  // destroyed, which is why the methods test them before use.
  QPointer<appkit::TextField> infoTextField_;
  QPointer<kit::QVButton> albumComboBox_;
  QPointer<kit::LXTextView> titleTextField_;
  QPointer<kit::LXProgressBar> progressBar_;
  QPointer<kit::LXDialogButton> uploadButton_;
  QPointer<kit::LXDialogButton> cancelButton_;
  QPointer<kit::LXDialogButton> accountButton_;
  // Non-null while the album list is open; buttonAlbumClick() uses it to decide between opening
  // and closing.
  QPointer<kit::QVLXPopoverView> albumPopoverView_;
};

} // namespace sharing
