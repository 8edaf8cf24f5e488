/*
 * Shows one introduction page at a time and takes a newsletter address on the same window. The
 * constructor builds the window first, then reads the pages, moves the stored page index on by
 * one, stores it and fills the views again. The arrow buttons change the index, wrap it and
 * redisplay. Subscribing runs in two steps, with a delay between the click and the check of the
 * address. The check box changes a member that reaches the user defaults when the user continues,
 * which also ends the modal run.
 */
#include "kit/QVWelcomeScreenWindowController.h"

#include "kit/EmailSubscription.h"
#include "kit/QVAbstractButton.h"
#include "kit/QVAbstractProgressIndicator.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ImageLibrary.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <cstdio>
#include <limits>

namespace kit {

using appkit::Color;
using appkit::Rect;
using appkit::TextField;
using appkit::View;

namespace {

constexpr double kWindowWidth = 600;
constexpr double kWindowHeight = 460;
const Color kTitleColor{0.96, 0.96, 0.96, 1};
const Color kTextColor{0.8, 0.81, 0.83, 1};
const Color kWarningColor{0.95, 0.45, 0.35, 1};

using services::localized;

// The parent gets the field as a subview; the returned pointer is for reaching it later, not for
// deleting it.
TextField* label(View* parent, const Rect& frame, const std::string& text, double size,
                 const Color& color,
                 appkit::TextAlignment alignment = appkit::TextAlignment::Left) {
  TextField* field = TextField::labelWithString(text, frame);
  field->setFont(appkit::Font::systemFontOfSize(size));
  field->setTextColor(color);
  field->setAlignment(alignment);
  parent->addSubview(field);
  return field;
}

QVAbstractButton* button(View* parent, const Rect& frame, const std::string& title,
                         std::function<void()> action) {
  auto* b = new QVAbstractButton(frame, title);
  // The button keeps its own copy of the action and drops the control argument. The actions passed
  // in below capture the controller, so it must not be destroyed while the buttons can still be
  // clicked.
  b->setAction([action = std::move(action)](appkit::Control&) { action(); });
  parent->addSubview(b);
  return b;
}

// Answers null when the page is not a dictionary or lacks the key. The string belongs to the page,
// so the pointer must not be kept after the page list changes.
const std::string* pageString(const foundation::Value& page, const char* key) {
  const foundation::Dictionary* dictionary = page.asDictionary();
  if (!dictionary) return nullptr;
  auto it = dictionary->find(key);
  return it == dictionary->end() ? nullptr : it->second.asString();
}

} // namespace

QVWelcomeScreenWindowController::QVWelcomeScreenWindowController() {
  // Loads the window now, so that the outlets are filled before they are used below.
  // windowDidLoad() runs with no pages and index 0, which showCurrentPage() passes over silently.
  window();
  foundation::Array pages;
  // A missing resource leaves the list empty without a message; an unreadable one is reported and
  // also leaves it empty.
  if (auto path = foundation::Bundle::mainBundle().pathForResource(kPagesResource, "plist")) {
    foundation::Error error;
    if (auto list = foundation::PropertyList::readFile(*path, &error))
      pages = pagesFromPropertyList(*list);
    else
      std::fprintf(stderr, "welcome screen: cannot read %s: %s\n", path->c_str(),
                   error.message.c_str());
  }
  data_ = std::move(pages);

  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  showWelcomeScreenOnStartup_ = defaults.boolForKey(kShowWelcomeScreenOnStartupKey);
  // Without a stored index this is the first run, which must start at page 0 rather than move on
  // to page 1.
  if (defaults.hasKey(kCurrentPageIndexKey)) {
    // The largest number has no successor: it is past the pages like any other.
    const int64_t stored = defaults.integerForKey(kCurrentPageIndexKey);
    // With four pages, a stored 2 opens page 3, and a stored 3 becomes 4, which the validation
    // turns into 0.
    currentPageIndex_ = stored == std::numeric_limits<int64_t>::max() ? 0 : long(stored + 1);
    validateCurrentPageIndex();
  } else {
    currentPageIndex_ = 0;
  }
  // Stored here and not when paging. If the screen opens on page 2 and the user pages elsewhere,
  // the next creation still moves on to page 3.
  defaults.setInteger(currentPageIndex_, kCurrentPageIndexKey);
  defaults.synchronize();
  // The window was built before the pages were read: show the page now.
  showCurrentPage();
  // Loading the window drew the box from the initial false; this redraws it from the stored
  // setting.
  validateCheckbox();
}

QVWelcomeScreenWindowController::~QVWelcomeScreenWindowController() {
  // A delayed subscribe step captures this controller and must not run once it is gone.
  cancelAllPrevious(*this);
}

foundation::Array
QVWelcomeScreenWindowController::pagesFromPropertyList(const foundation::Value& list) {
  // A list of the wrong shape gives no pages instead of an error. The result is a copy, so it
  // outlives the list it came from.
  const foundation::Dictionary* top = list.asDictionary();
  if (!top) return {};
  auto it = top->find("data");
  if (it == top->end() || !it->second.asArray()) return {};
  return *it->second.asArray();
}

long QVWelcomeScreenWindowController::validatedPageIndex(long index, long count) {
  // This jumps to the far end and is no modulo: with four pages 4 gives 0, and both -1 and -9 give
  // 3. With no pages, 0 or more gives 0 and a negative index gives -1; neither may be used to
  // index the list.
  if (index >= count) index = 0;
  if (index < 0) index = count - 1;
  return index;
}

std::string QVWelcomeScreenWindowController::displayText(const std::string& text) {
  static const std::string name = "Lumiscope";
  static const std::string fullName = "Lumiscope Pro";
  std::string result;
  size_t from = 0;
  // The search goes on in the source text just after each match: one at offset 4 resumes at 13.
  // Searching the result instead would find the short name inside the full name again and never
  // finish.
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, from)) {
    result.append(text, from, at - from).append(fullName);
    from = at + name.size();
  }
  return result.append(text, from);
}

std::unique_ptr<appkit::Window> QVWelcomeScreenWindowController::loadWindow() {
  // Frames count y from the bottom edge, so the image at y 200 sits above the buttons at 14 and
  // 17.
  auto window = std::make_unique<appkit::Window>(Rect(0, 0, kWindowWidth, kWindowHeight),
                                                 appkit::Window::Titled);
  window->setTitle(localized("Welcome"));
  window->setBackgroundColor(Color{0.12, 0.125, 0.135, 1});
  Outlets& o = outlets_;
  o.view = new LXView(window->contentView()->bounds());
  o.view->setType(LXView::Dialog);
  o.view->setAutoresizingMask(appkit::ViewWidthSizable | appkit::ViewHeightSizable);
  window->contentView()->addSubview(o.view);
  View* root = o.view;

  o.imageView = new appkit::ImageView(Rect(120, 200, 360, 220));
  o.imageView->setImageScaling(appkit::ImageScaling::ProportionallyUpOrDown);
  root->addSubview(o.imageView);
  o.previousPageButton =
      button(root, Rect(60, 294, 44, 32), "\u2039", [this] { onShowPreviousPageButtonClicked(); });
  o.nextPageButton =
      button(root, Rect(496, 294, 44, 32), "\u203a", [this] { onShowNextPageButtonClicked(); });
  o.infoTextField =
      label(root, Rect(60, 140, 480, 48), "", 14, kTitleColor, appkit::TextAlignment::Center);

  // The field sits 2 units inside this view on each side, which leaves a border. Hiding this view
  // takes the field's surround away too.
  o.emailFieldBackground = new View(Rect(60, 88, 330, 32));
  root->addSubview(o.emailFieldBackground);
  o.subscribeEmailTextField = new TextField(Rect(2, 2, 326, 28));
  o.subscribeEmailTextField->setEditable(true);
  o.subscribeEmailTextField->setDrawsBackground(true);
  o.subscribeEmailTextField->setBackgroundColor(Color{0.08, 0.08, 0.09, 1});
  o.subscribeEmailTextField->setTextColor(kTitleColor);
  o.emailFieldBackground->addSubview(o.subscribeEmailTextField);
  o.subscribeButton = button(root, Rect(400, 90, 140, 28), localized("Subscribe"),
                             [this] { subscribeButtonClicked(); });
  o.subscribeButton->setSkinPrefix(QVAbstractButton::kAccentSkin);
  // Centred on the Subscribe button, both at x 470 and y 104, because it takes the button's place
  // while the button is hidden.
  o.progressIndicator = new QVAbstractProgressIndicator(Rect(458, 92, 24, 24));
  o.progressIndicator->setColor(kTitleColor);
  o.progressIndicator->setDisplayedWhenStopped(false);
  root->addSubview(o.progressIndicator);
  o.noSpamTextField =
      label(root, Rect(60, 64, 480, 18), localized("We promise: no spam."), 11, kTextColor);
  // Shares its frame with the no-spam line, so the two must not show together;
  // subscribeButtonClicked() hides that line first.
  o.invalidEmailTextField =
      label(root, Rect(60, 64, 480, 18), localized("Please enter a valid e-mail address."), 11,
            kWarningColor);
  o.invalidEmailTextField->setHidden(true);
  // Covers the area of the e-mail field and the line below it, y 64 to 120, so those must be
  // hidden when it appears.
  o.thankYouBox = new View(Rect(60, 64, 480, 56));
  label(o.thankYouBox, Rect(0, 16, 480, 24), localized("Thank you for subscribing!"), 15,
        kTitleColor, appkit::TextAlignment::Center);
  o.thankYouBox->setHidden(true);
  root->addSubview(o.thankYouBox);

  // The button draws the empty box and takes the clicks; the tick shows over the box.
  o.showOnStartupButton = button(root, Rect(60, 17, 260, 22), localized("Show at startup"),
                                 [this] { toggleShowOnStartupButtonClicked(); });
  o.showOnStartupButton->setCheckbox(true);
  o.tickImageView = new appkit::ImageView(Rect(60, 20, 16, 16));
  o.tickImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
  root->addSubview(o.tickImageView);
  o.continueButton = button(root, Rect(420, 14, 120, 30), localized("Continue"),
                            [this] { continueButtonClick(); });
  o.continueButton->setSkinPrefix(QVAbstractButton::kAccentSkin);
  return window;
}

void QVWelcomeScreenWindowController::windowDidLoad() {
  // A clear view lets the window's dark background show through.
  outlets_.view->setBackgroundColor(Color::clear());
  showCurrentPage();
  validateCheckbox();
}

void QVWelcomeScreenWindowController::validateCurrentPageIndex() {
  currentPageIndex_ = validatedPageIndex(currentPageIndex_, long(data_.size()));
}

void QVWelcomeScreenWindowController::showCurrentPage() {
  // The check must come before the cast below: -1 as a size_t would be a huge index.
  if (currentPageIndex_ < 0 || currentPageIndex_ >= long(data_.size())) {
    // Only an empty or missing page list gets here; the window stays blank.
    if (!data_.empty() || currentPageIndex_ != 0)
      std::fprintf(stderr, "Page index is greater than number of pages\n");
    return;
  }
  const foundation::Value& page = data_[size_t(currentPageIndex_)];
  const std::string* text = pageString(page, kTextKey);
  const std::string* imageName = pageString(page, kImageNameKey);
  // A page without a text or an image clears that view, so nothing from the page before stays on
  // show.
  outlets_.infoTextField->setStringValue(text ? displayText(*text) : "");
  outlets_.imageView->setImage(imageName ? appkit::imageNamed(*imageName) : nullptr);
}

void QVWelcomeScreenWindowController::onShowPreviousPageButtonClicked() {
  --currentPageIndex_;
  validateCurrentPageIndex();
  showCurrentPage();
}

void QVWelcomeScreenWindowController::onShowNextPageButtonClicked() {
  ++currentPageIndex_;
  validateCurrentPageIndex();
  showCurrentPage();
}

void QVWelcomeScreenWindowController::toggleShowOnStartupButtonClicked() {
  showWelcomeScreenOnStartup_ = !showWelcomeScreenOnStartup_;
  validateCheckbox();
}

void QVWelcomeScreenWindowController::validateCheckbox() {
  outlets_.tickImageView->setImage(showWelcomeScreenOnStartup_ ? appkit::imageNamed(kTickImage)
                                                               : nullptr);
}

// Hiding the button prevents a second click while the step is pending. The delay returns control
// to the event loop, which can draw the indicator before the check starts. A warning from an
// earlier attempt stays up until then.
void QVWelcomeScreenWindowController::subscribeButtonClicked() {
  outlets_.subscribeButton->setHidden(true);
  outlets_.noSpamTextField->setHidden(true);
  outlets_.progressIndicator->startAnimation();
  appkit::performAfter(*this, "subscribe", kSubscribeDelay, [this] { finishSubscribing(); });
}

void QVWelcomeScreenWindowController::finishSubscribing() {
  const Outlets& o = outlets_;
  // Spaces or a line break pasted around the address would otherwise be validated and saved with
  // it.
  const std::string address =
      trimmedWhitespaceAndNewlines(o.subscribeEmailTextField->stringValue());
  if (EmailSubscription::validateEmail(address)) {
    o.invalidEmailTextField->setHidden(true);
    // Success leaves the Subscribe button hidden, so the address cannot be sent twice from this
    // window. A failed save brings it back for another try.
    if (EmailSubscription::saveEmailToRemoteDatabase(address)) {
      o.progressIndicator->stopAnimation();
      o.progressIndicator->setHidden(true);
      o.subscribeEmailTextField->setHidden(true);
      o.emailFieldBackground->setHidden(true);
      o.thankYouBox->setHidden(false);
    } else {
      o.subscribeButton->setHidden(false);
      o.progressIndicator->stopAnimation();
    }
  } else {
    o.subscribeButton->setHidden(false);
    o.progressIndicator->stopAnimation();
    o.invalidEmailTextField->setHidden(false);
  }
}

void QVWelcomeScreenWindowController::continueButtonClick() {
  auto& defaults = foundation::UserDefaults::standardUserDefaults();
  // The check box choice is written here, so a change made without continuing is not stored.
  defaults.setBool(showWelcomeScreenOnStartup_, kShowWelcomeScreenOnStartupKey);
  defaults.synchronize();
  window()->orderOut();
  appkit::Application::sharedApplication().stopModal();
  // Called last, when the choice is stored, the window is out and the modal run has been told to
  // stop.
  if (callback_) callback_();
}

} // namespace kit
