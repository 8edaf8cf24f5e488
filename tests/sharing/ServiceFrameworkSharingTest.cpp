/*
 * Checks the process-wide helpers of VAZozuvadAzazi that sharing calls: judging a typed text,
 * answering for the network and the screen, writing a picture out as a JPEG and showing a dropdown
 * notice. Overrides, providers and the presenter are set through static calls and outlive a test,
 * so a test that sets one has to clear it before it ends. The notice test also replaces the main
 * thread's clock, which lets it step past the notice's life without waiting.
 */
#include "SharingTestSupport.h"

#include "kit/QVDropdownAlertView.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/imageio/ImageSource.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

using services::VAZozuvadAzazi;

TEST(ServiceFrameworkSharing, TextFieldsNeedAVisibleCharacterAndAtMost256) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The last case puts a control character inside a good name: one is enough to refuse the text.
  // The escape ends at the "n", which is no hex digit, so the string is "an", the byte 1 and "na".
  const Case cases[] = {
      {"anna", true},
      {"  anna  ", true},
      {"", false},
      {"   \t ", false},
      {std::string(256, 'x'), true},
      {std::string(257, 'x'), false},
      // Characters, not bytes: 256 two-byte letters pass.
      {[] {
         std::string s;
         for (int i = 0; i < 256; ++i)
           s += "\xC3\xA9";
         return s;
       }(),
       true},
      {"an\x01na", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VAZozuvadAzazi::isTextFieldStringValid(c.text, 1), c.valid)
        << '"' << c.text.substr(0, 20) << '"';
}

TEST(ServiceFrameworkSharing, NetworkAndScreenAnswersCanBeFixed) {
  VAZozuvadAzazi::setNetworkReachabilityOverride(false);
  EXPECT_FALSE(VAZozuvadAzazi::connectedToNetwork());
  VAZozuvadAzazi::setNetworkReachabilityOverride(true);
  EXPECT_TRUE(VAZozuvadAzazi::connectedToNetwork());
  VAZozuvadAzazi::setNetworkReachabilityOverride(std::nullopt);
  (void)VAZozuvadAzazi::connectedToNetwork(); // asks the system; either answer is fine

  VAZozuvadAzazi::setAvailableScreenHeightProvider(nullptr);
  EXPECT_FALSE(VAZozuvadAzazi::needsToShowSmallerSharings());
  // The limit is exclusive: 899 still asks for the smaller layout and 900 does not. Without a
  // provider the answer is the same as for a tall screen.
  VAZozuvadAzazi::setAvailableScreenHeightProvider([] { return 899.0; });
  EXPECT_TRUE(VAZozuvadAzazi::needsToShowSmallerSharings());
  VAZozuvadAzazi::setAvailableScreenHeightProvider([] { return 900.0; });
  EXPECT_FALSE(VAZozuvadAzazi::needsToShowSmallerSharings());
  VAZozuvadAzazi::setAvailableScreenHeightProvider(nullptr);
  EXPECT_FALSE(VAZozuvadAzazi::isRetina());
}

TEST(ServiceFrameworkSharing, ThePreparedPictureIsAPrivateJpegWithTheMetadata) {
  auto image = sharingtest::picture(64, 48);
  foundation::Dictionary tiff{{"Make", foundation::Value("Lumicam")}};
  foundation::Value properties(foundation::Dictionary{{"{TIFF}", foundation::Value(tiff)}});
  foundation::Error error;
  auto first = VAZozuvadAzazi::preparedImagePathToExport(&error, image.get(), properties);
  auto second = VAZozuvadAzazi::preparedImagePathToExport(&error, image.get(), properties);
  ASSERT_TRUE(first && second) << error.message;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(std::filesystem::path(*first).parent_path(), foundation::PrivateTempFolder::path());
  struct stat info {};
  ASSERT_EQ(::stat(first->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto source = imageio::ImageSource::createWithPath(*first);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->type(), "public.jpeg");
  // The value stays in a local while the pointers from get() are used, and the pointers are
  // checked for null before they are followed.
  const foundation::Value read = source->propertiesAtIndex(0);
  const foundation::Value* readTiff = read.get("{TIFF}");
  ASSERT_NE(readTiff, nullptr);
  ASSERT_NE(readTiff->get("Make"), nullptr);
  EXPECT_EQ(readTiff->get("Make")->toString(), "Lumicam");

  EXPECT_FALSE(VAZozuvadAzazi::preparedImagePathToExport(&error, nullptr, properties));
  EXPECT_FALSE(error.message.empty());
}

} // namespace

namespace {

TEST(ServiceFrameworkSharing, NoticesDropIntoTheActiveWindowAndGoAway) {
  double now = 100;
  foundation::MainThread::setClockForTesting([&] { return now; });
  QWidget window;
  window.resize(600, 400);
  window.show();
  QApplication::setActiveWindow(&window);
  kit::QVDropdownAlertView::installAsServicePresenter();
  VAZozuvadAzazi::displayDropdownAlertViewWithMessage("No network");
  kit::QVDropdownAlertView* notice = kit::QVDropdownAlertView::current();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->message(), "No network");
  EXPECT_EQ(notice->parentWidget(), &window);
  EXPECT_EQ(notice->y(), 0);
  // Half of the 600-wide window is 300; the tolerance of 1 covers the half pixel lost when an odd
  // width is halved as an integer.
  EXPECT_NEAR(notice->x() + notice->width() / 2, 300, 1);
  // A second notice replaces the first, and goes by itself after its time.
  VAZozuvadAzazi::displayDropdownAlertViewWithMessage("Again");
  EXPECT_EQ(kit::QVDropdownAlertView::current()->message(), "Again");
  // The clock counts seconds and the constant milliseconds; dividing by 1000.0 keeps the fraction.
  // This stops 0.1 s before the notice is due to go, and the 0.2 s added below lands 0.1 s after
  // it.
  now += kit::QVDropdownAlertView::kShowMilliseconds / 1000.0 - 0.1;
  sharingtest::settle(20);
  EXPECT_NE(kit::QVDropdownAlertView::current(), nullptr);
  now += 0.2;
  sharingtest::settle(20);
  EXPECT_EQ(kit::QVDropdownAlertView::current(), nullptr);
  // The clock lambda refers to the local `now`, so it must be taken out before this function
  // returns.
  foundation::MainThread::setClockForTesting(nullptr);
  VAZozuvadAzazi::setDropdownAlertPresenter(nullptr);
  VAZozuvadAzazi::setAvailableScreenHeightProvider(nullptr);
}

} // namespace
