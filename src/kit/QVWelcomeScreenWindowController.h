#pragma once

#include "kit/LXView.h"

#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/Value.h"

#include <functional>

namespace kit {

class QVAbstractButton;
class QVAbstractProgressIndicator;

// Keys of a welcome page and the welcome screen's user defaults.
inline constexpr const char* kTextKey = "text";
inline constexpr const char* kImageNameKey = "imageName";
inline constexpr const char* kShowWelcomeScreenOnStartupKey = "showWelcomeScreenOnStartup";
inline constexpr const char* kCurrentPageIndexKey = "currentPageIndex";

// The modal welcome window: one page of a short introduction per launch (each creation
// moves on a page), paging, a newsletter subscription, and a check box for showing the
// screen at start-up that is stored when the user continues.
class QVWelcomeScreenWindowController : public appkit::WindowController {
public:
  static constexpr const char* kPagesResource = "welcome_screen_data";
  static constexpr const char* kTickImage = "ws_checkbox_tick";
  static constexpr double kSubscribeDelay = 0.25;

  struct Outlets {
    LXView* view = nullptr;
    appkit::ImageView* imageView = nullptr;
    appkit::TextField* infoTextField = nullptr;
    appkit::ImageView* tickImageView = nullptr;
    appkit::TextField* subscribeEmailTextField = nullptr;
    appkit::View* emailFieldBackground = nullptr;
    QVAbstractButton* subscribeButton = nullptr;
    QVAbstractProgressIndicator* progressIndicator = nullptr;
    appkit::TextField* noSpamTextField = nullptr;
    appkit::TextField* invalidEmailTextField = nullptr;
    appkit::View* thankYouBox = nullptr;
    QVAbstractButton* previousPageButton = nullptr;
    QVAbstractButton* nextPageButton = nullptr;
    QVAbstractButton* showOnStartupButton = nullptr;
    QVAbstractButton* continueButton = nullptr;
  };

  // Loads the window and the pages, and moves on to the next page (see the .cpp).
  QVWelcomeScreenWindowController();
  ~QVWelcomeScreenWindowController() override;

  const std::function<void()>& callback() const { return callback_; }
  void setCallback(std::function<void()> callback) { callback_ = std::move(callback); }
  const foundation::Array& data() const { return data_; }
  void setData(foundation::Array pages) { data_ = std::move(pages); }
  long currentPageIndex() const { return currentPageIndex_; }
  bool showWelcomeScreenOnStartup() const { return showWelcomeScreenOnStartup_; }
  const Outlets& outlets() const { return outlets_; }

  // Actions.
  void onShowPreviousPageButtonClicked();
  void onShowNextPageButtonClicked();
  void toggleShowOnStartupButtonClicked();
  void subscribeButtonClicked();
  void continueButtonClick();

  void validateCurrentPageIndex();
  void showCurrentPage();
  void validateCheckbox();

  // The pages of a welcome-data property list ("data" of its top dictionary).
  static foundation::Array pagesFromPropertyList(const foundation::Value& list);
  // A page index wrapped into 0..count-1 (-1 when there are no pages).
  static long validatedPageIndex(long index, long count);
  // The text as shown: the product's short name becomes its full name.
  static std::string displayText(const std::string& text);

protected:
  std::unique_ptr<appkit::Window> loadWindow() override;
  void windowDidLoad() override;

private:
  void finishSubscribing();

  Outlets outlets_;
  foundation::Array data_;
  long currentPageIndex_ = 0;
  bool showWelcomeScreenOnStartup_ = false;
  std::function<void()> callback_;
};

} // namespace kit
