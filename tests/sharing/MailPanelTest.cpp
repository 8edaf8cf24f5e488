/*
 * Checks the mail panel together with a fake xdg-email that records the arguments it is given. The
 * fixture is the panel's delegate and data source, so a test changes the picture or the PATH and
 * then presses Send. Sending finishes later on the main loop, so the tests wait for recorded calls
 * or notices before they compare. The last two tests check the argument list and the JPEG data
 * without a panel.
 */
#include "FakeMailTool.h"
#include "SharingTestSupport.h"

#include "sharing/NSDataQVExtesions.h"
#include "sharing/QVMailComposer.h"
#include "sharing/QVMailViewController.h"

#include "platform/foundation/PrivateTempFolder.h"
#include "platform/imageio/ImageSource.h"
#include "support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using sharing::QVMailViewController;
using sharingtest::SharingFixture;

// The fake tool is a member, so PATH already leads to it when the constructor body opens the
// panel's view, and it is restored only after the panel has gone.
class MailPanelTest : public SharingFixture,
                      public sharing::QVMailViewControllerDelegate,
                      public sharing::QVMailViewControllerDataSource {
protected:
  MailPanelTest() {
    panel_.setDelegate(this);
    panel_.setDataSource(this);
    panel_.view();
  }

  foundation::Value sharedImageProperties() override { return properties_; }
  void qvMailViewControllerWantsRelease(QVMailViewController&) override { ++releases_; }
  std::shared_ptr<const graphics::NSImage> imageForMailUpload() override { return image_; }

  std::vector<std::vector<std::string>> calls() const { return tool_.calls(); }
  bool waitForCalls(size_t count) const { return tool_.waitForCalls(count); }

  sharingtest::FakeMailTool tool_;
  QVMailViewController panel_;
  std::shared_ptr<const graphics::NSImage> image_ = sharingtest::picture(30, 20);
  // The camera make is looked for again in the sent JPEG, which shows that the picture's
  // properties travel with it.
  foundation::Value properties_ = foundation::Value(foundation::Dictionary{
      {"{TIFF}",
       foundation::Value(foundation::Dictionary{{"Make", foundation::Value("Lumicam")}})}});
  int releases_ = 0;
};

TEST_F(MailPanelTest, SendHandsSubjectBodyAndAPrivateJpegToTheComposer) {
  panel_.sendMailButton()->performClick();
  EXPECT_TRUE(calls().empty()) << "the message is composed after the click's event";
  ASSERT_TRUE(waitForCalls(1));
  std::vector<std::string> call = calls()[0];
  // The body's own line feeds show as '|' in the record.
  std::string body = QVMailViewController::messageBody();
  // The tool's script turns line feeds inside an argument into '|', so the expected body gets the
  // same change.
  for (char& c : body)
    if (c == '\n') c = '|';
  // Seven arguments plus the marker for an existing attachment; the END line has already been
  // taken off.
  ASSERT_EQ(call.size(), 8u);
  EXPECT_EQ(call[0], "--utf8");
  EXPECT_EQ(call[1], "--subject");
  EXPECT_EQ(call[2], "Lumiscope PRO picture");
  EXPECT_EQ(call[3], "--body");
  EXPECT_EQ(call[4], body);
  EXPECT_EQ(call[5], "--attach");
  EXPECT_EQ(call[7], "ATTACHMENT-PRESENT");
  const std::string attachment = call[6];
  EXPECT_EQ(std::filesystem::path(attachment).parent_path(), foundation::PrivateTempFolder::path());
  // The file stays for the composer to read; it is this user's alone.
  sharingtest::settle(100);
  struct stat info {};
  ASSERT_EQ(::stat(attachment.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto source = imageio::ImageSource::createWithPath(attachment);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->type(), "public.jpeg");
  EXPECT_EQ(source->propertiesAtIndex(0).get("{TIFF}")->get("Make")->toString(), "Lumicam");
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(panel_.canUpload());
}

// The click and performOperation() both send. The records are read in no fixed order, so the test
// only asks that the two attachment paths differ.
TEST_F(MailPanelTest, SendingTwiceComposesTwoMessagesWithTheirOwnFiles) {
  panel_.sendMailButtonClick();
  panel_.performOperation();
  ASSERT_TRUE(waitForCalls(2));
  EXPECT_NE(calls()[0][6], calls()[1][6]);
}

// A tool that cannot be started and one that ends with status 3 lead to the same notice.
TEST_F(MailPanelTest, AMissingOrFailingToolSaysMailWasNotFound) {
  sharingtest::FakeMailTool::removeFromPath();
  panel_.sendMailButtonClick();
  sharingtest::settle();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Mail application not found");

  tool_.putOnPath();
  sharingtest::FakeMailTool::failWithStatus(3);
  panel_.sendMailButtonClick();
  ASSERT_TRUE(waitForCalls(1));
  // The script writes END before it exits, so a finished record does not yet mean that the panel
  // has seen the exit status. The notice needs a wait of its own.
  ASSERT_TRUE(foundation::MainThread::runUntil(
      [&] {
        QApplication::processEvents();
        return notices.size() == 2;
      },
      5));
  EXPECT_EQ(notices[1], "Mail application not found");
}

TEST_F(MailPanelTest, WithoutAPictureNothingIsHandedOver) {
  image_ = nullptr;
  panel_.sendMailButtonClick();
  sharingtest::settle();
  EXPECT_TRUE(calls().empty());
  ASSERT_EQ(notices.size(), 1u);
}

TEST_F(MailPanelTest, QuitAsksTheOwnerForRelease) {
  panel_.quitController();
  EXPECT_EQ(releases_, 1);
}

// Quotes, spaces, $ and ; stay as they are inside their own argument, since no shell reads the
// list.
TEST(MailComposer, ArgumentsAreAListNeverAShellString) {
  auto arguments = sharing::QVMailComposer::argumentsForMessage(
      {"a; rm -rf ~", "body with \"quotes\" and $HOME", "/tmp/x y.jpg"});
  std::vector<std::string> expected{
      "--utf8",   "--subject",   "a; rm -rf ~", "--body", "body with \"quotes\" and $HOME",
      "--attach", "/tmp/x y.jpg"};
  EXPECT_EQ(arguments, expected);
}

TEST(JpegData, OnePixelPictureGivesAJpegOfOnePixel) {
  auto bytes = sharing::NSDataQVExtesions::dataFromNSImage(*sharingtest::picture(1, 1));
  ASSERT_GT(bytes.size(), 4u);
  // FF D8 is the marker that opens every JPEG stream.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  auto source = imageio::ImageSource::createWithData(foundation::Data(bytes.begin(), bytes.end()));
  ASSERT_TRUE(source);
  auto decoded = source->imageAtIndex(0);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width(), 1);
  EXPECT_EQ(decoded->height(), 1);
  // A picture without content gives no bytes at all, where a caller might expect a tiny JPEG.
  EXPECT_TRUE(sharing::NSDataQVExtesions::dataFromNSImage(graphics::NSImage()).empty());
}

} // namespace
