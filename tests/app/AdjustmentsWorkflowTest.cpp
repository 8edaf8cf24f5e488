/*
 * Drives the adjustments tool through the application's window: it opens a photo, moves the
 * exposure slider, and then applies, cancels, switches tools or exports. Every test begins with
 * openPhotoInAdjustments, and all but one go on to brighten. The values live in the window's
 * effect, which outlasts the panel that shows them, so the tests check both. Rendering finishes
 * later than the call that starts it, so they wait for a condition before reading results. A photo
 * left alone is recognised by its pointer, a brightened one by its mean level.
 */
#include "AppTestSupport.h"

#include "app/ProgressViewController.h"
#include "app/SuperFilterToolbarViewController.h"
#include "canvas/QVImageView.h"
#include "effects/PP_SuperFilter.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcessParameter.h"
#include "kit/QVButton.h"
#include "kit/QVSlider.h"
#include "platform/foundation/UndoManager.h"
#include "platform/imageio/ImageSource.h"

#include <QAction>
#include <QMenu>

#include <numeric>

using apptest::AppFixture;

namespace {

using ImagePtr = QuillframeViewController::ImagePtr;
using Panel = app::SuperFilterToolbarViewController;

// The mean of the colour bytes: tells a brightened picture from its source at any size.
double meanLevel(const ImagePtr& image) {
  // Converted to one known layout first, so the loop can step four bytes a pixel and skip the
  // fourth, whatever the source held.
  graphics::ImageRef bitmap = image->CGImage()->converted(graphics::PixelLayout::RGBX8);
  double sum = 0;
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < bitmap->width(); ++x)
      for (int c = 0; c < 3; ++c)
        sum += bitmap->row(y)[x * 4 + c];
  return sum / (3.0 * bitmap->width() * bitmap->height());
}

class AdjustmentsWorkflowTest : public AppFixture {
protected:
  // The photo may only be opened once the splash view is up, and the tool only once the photo has
  // replaced it, hence the waits between the steps.
  QuillframeViewController& openPhotoInAdjustments() {
    controller().openUntitledDocumentAndDisplay(true);
    runUntil([&] { return window()->isSplashViewShown(); });
    window()->openImageURL(apptest::writePhoto(dir, "Photo.jpg", 120, 80));
    runUntil([&] { return window()->image() && !window()->isSplashViewShown(); });
    settle();
    window()->buttonAdjustClick();
    settle();
    return *window();
  }
  // Valid only while the adjustments tool is open. Leaving the tool removes the panel, so fetch it
  // again after coming back.
  Panel& panel() { return *window()->superFilterToolbarViewController(); }
  double parameter(int position) {
    return window()->superFilter()->params()[size_t(position)]->value();
  }
  // Compares exactly, since apply and cancel must put back the very default values and not
  // something close to them.
  bool atDefaults() {
    for (const auto& p : window()->superFilter()->params())
      if (p->value() != p->default_value()) return false;
    return true;
  }
  // Moves the exposure slider and waits for the adjusted preview.
  void brighten() {
    panel().exposureSlider()->setDoubleValue(0.9);
    // The test calls the handler itself after setting the value, in place of a user's drag.
    panel().exposureSliderValueChanged();
    EXPECT_FALSE(window()->outlets().spinnerBackground->isHidden()); // rendering
    // Waits for the spinner as well as for a preview, so that the render has finished before the
    // caller looks. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(runUntil([&] {
      return window()->imageView()->previewImage() != nullptr &&
             window()->outlets().spinnerBackground->isHidden();
    }));
  }
  // The effects the user has stacked on the photo. Adjustments must stay off this list, before and
  // after an undo.
  static size_t stackSize() {
    return CustomPresetsManager::sharedCustomPresetsManager()
        .currentPostProcessesAndPresetsArray()
        .size();
  }
};

TEST_F(AdjustmentsWorkflowTest, TheWindowDrivesThePanelAndASliderPreviewsItsParameter) {
  QuillframeViewController& main = openPhotoInAdjustments();
  ASSERT_EQ(main.tool(), QuillframeViewController::ToolAdjust);
  ASSERT_NE(main.superFilterToolbarViewController(), nullptr);
  EXPECT_EQ(panel().delegate(), &main);
  EXPECT_FALSE(panel().outlets().applyButton->isEnabled());
  ImagePtr photo = main.image();

  brighten();
  // The exposure control writes position 18; the denoise amount (16) is untouched.
  EXPECT_DOUBLE_EQ(parameter(PP_SuperFilter::kExposure), 0.9);
  EXPECT_EQ(parameter(PP_SuperFilter::kNoiseAmount),
            main.superFilter()->params()[PP_SuperFilter::kNoiseAmount]->default_value());
  ImagePtr preview = main.imageView()->previewImage();
  ASSERT_NE(preview, nullptr);
  // The margin of 5 levels keeps small rounding differences from passing as a brighter picture.
  EXPECT_GT(meanLevel(preview), meanLevel(photo) + 5);
  // Until it is applied, the adjustment exists only in the view's preview; the photo is still the
  // same object.
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(main.selectedPostProcess(), main.superFilter());
  EXPECT_TRUE(panel().outlets().applyButton->isEnabled());
  EXPECT_TRUE(panel().outlets().cancelButton->isEnabled());
  EXPECT_TRUE(main.outlets().compareButton->isEnabled());
  // The histogram counts the preview's pixels.
  const auto& luminance = panel().histogramTables().luminance;
  // The 64-bit start value also sets the type of the sum.
  EXPECT_GT(std::accumulate(luminance.begin(), luminance.end(), uint64_t(0)), 0u);
}

TEST_F(AdjustmentsWorkflowTest, ApplyReplacesThePhotoAsOneUndoStepOffTheEffectStack) {
  QuillframeViewController& main = openPhotoInAdjustments();
  ImagePtr photo = main.image();
  brighten();

  panel().applyButtonClick();
  // Checked before any events are processed: the click itself must put up the progress view.
  ASSERT_NE(main.progressViewController(), nullptr);
  EXPECT_EQ(main.progressViewController()->title(), "Applying changes");
  // A new image object is the sign that the full-size render has arrived.
  ASSERT_TRUE(runUntil([&] { return main.image() != photo; }));
  settle();

  EXPECT_GT(meanLevel(main.image()), meanLevel(photo) + 5);
  EXPECT_EQ(main.image()->CGImage()->width(), photo->CGImage()->width()); // full size
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_EQ(stackSize(), 0u);
  EXPECT_TRUE(atDefaults()); // the next adjustment starts from the new photo
  EXPECT_EQ(main.selectedPostProcess(), nullptr);
  EXPECT_EQ(main.undoManager()->undoActionName(), main.superFilter()->get_name());

  main.undoManager()->undo();
  settle();
  // Undo brings back the original object, not an equal copy or a photo rendered again.
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(stackSize(), 0u);
}

TEST_F(AdjustmentsWorkflowTest, CancelReturnsToTheDefaultsAndLeavesThePhotoAlone) {
  QuillframeViewController& main = openPhotoInAdjustments();
  ImagePtr photo = main.image();
  brighten();

  panel().cancelButtonDidClick();
  EXPECT_TRUE(atDefaults());
  EXPECT_EQ(main.selectedPostProcess(), nullptr);
  EXPECT_FALSE(main.outlets().compareButton->isEnabled());
  EXPECT_FALSE(panel().outlets().applyButton->isEnabled());
  EXPECT_DOUBLE_EQ(panel().exposureSlider()->doubleValue(),
                   main.superFilter()->params()[PP_SuperFilter::kExposure]->default_value());
  // A render may still be under way when cancel is clicked. Waiting for it to end shows that a
  // late result does not replace the photo or the view's image.
  runUntil([&] { return main.outlets().spinnerBackground->isHidden(); });
  settle();
  EXPECT_EQ(main.image(), photo);
  EXPECT_EQ(main.imageView()->image(), photo);
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolAdjust);
}

TEST_F(AdjustmentsWorkflowTest, ValuesOutliveLeavingTheToolButNotANewPhoto) {
  QuillframeViewController& main = openPhotoInAdjustments();
  brighten();
  main.fxToolButtonClick();
  settle();
  ASSERT_EQ(main.superFilterToolbarViewController(), nullptr);
  // The panel is gone, but the value is still in the window's effect.
  EXPECT_DOUBLE_EQ(parameter(PP_SuperFilter::kExposure), 0.9);

  main.buttonAdjustClick();
  // A new panel takes its slider position from the effect, and the preview is rendered again
  // without a move of the slider.
  EXPECT_DOUBLE_EQ(panel().exposureSlider()->doubleValue(), 0.9);
  EXPECT_TRUE(runUntil([&] { return main.imageView()->previewImage() != nullptr; }));

  main.openImageURL(apptest::writePhoto(dir, "Other.jpg", 60, 40));
  // The first photo is 120 wide, so a width of 60 can only be the new one.
  ASSERT_TRUE(runUntil([&] { return main.image()->CGImage()->width() == 60; }));
  EXPECT_TRUE(atDefaults());
}

// A tool tab never drops adjustments silently: it asks; Yes applies them and then switches,
// No switches and keeps them for the next visit; at the defaults nothing is asked.
TEST_F(AdjustmentsWorkflowTest, ATabLeavingAdjustmentsNotAppliedAsksFirst) {
  QuillframeViewController& main = openPhotoInAdjustments();
  int asked = 0, answer = 1;
  // Stands in for the dialog, so no user is needed. It reads `answer` by reference, which lets the
  // test change the reply later: 1 is Yes and 0 is No.
  QuillframeViewController::setAdjustmentChangesPrompt([&] {
    ++asked;
    return answer;
  });
  const ImagePtr photo = main.image();
  brighten();
  main.outlets().cropToolButton->performClick();
  // The tool changes only after the full-size result has been applied, so this has to be waited
  // for.
  ASSERT_TRUE(runUntil([&] { return main.tool() == QuillframeViewController::ToolCrop; }));
  EXPECT_EQ(asked, 1);
  EXPECT_GT(meanLevel(main.image()), meanLevel(photo) + 5);
  EXPECT_TRUE(atDefaults());

  main.outlets().adjustButton->performClick();
  settle();
  brighten();
  answer = 0;
  // The photo as the first apply left it. Answering No must keep this object while the exposure
  // stays at 0.9.
  const ImagePtr adjusted = main.image();
  main.outlets().rotateToolButton->performClick();
  settle();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolRotate);
  EXPECT_EQ(main.image(), adjusted);
  EXPECT_DOUBLE_EQ(parameter(PP_SuperFilter::kExposure), 0.9);

  main.outlets().adjustButton->performClick();
  settle();
  panel().cancelButtonDidClick();
  settle();
  main.outlets().fxToolButton->performClick();
  settle();
  // Still two: cancelling put the values back to their defaults, so this switch had nothing to ask
  // about.
  EXPECT_EQ(asked, 2);
  EXPECT_NE(main.tool(), QuillframeViewController::ToolAdjust);
}

// Cancel in the question keeps the adjustments tool open with the sliders where they are.
TEST_F(AdjustmentsWorkflowTest, CancellingTheApplyQuestionStaysInAdjustments) {
  QuillframeViewController& main = openPhotoInAdjustments();
  int asked = 0;
  QuillframeViewController::setAdjustmentChangesPrompt([&] {
    ++asked;
    // -1 is the Cancel reply.
    return -1;
  });
  const ImagePtr photo = main.image();
  brighten();
  main.outlets().cropToolButton->performClick();
  settle();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolAdjust);
  EXPECT_EQ(main.image(), photo);
  EXPECT_DOUBLE_EQ(parameter(PP_SuperFilter::kExposure), 0.9);
  // The crop button was clicked, so the highlight has to be back on the tool that is still open.
  EXPECT_EQ(main.outlets().adjustButton->state(), 1);
  EXPECT_EQ(main.outlets().cropToolButton->state(), 0);
}

// Moved sliders not yet applied are part of what the canvas shows: the copy opened in the
// default application carries them, as a save does.
TEST_F(AdjustmentsWorkflowTest, TheOpenedCopyCarriesAdjustmentsNotYetApplied) {
  QuillframeViewController& main = openPhotoInAdjustments();
  std::vector<std::string> opened;
  // Records the path instead of starting another application, and returns true to report that it
  // opened.
  QuillframeViewController::setExportedFileOpener([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  const ImagePtr photo = main.image();
  brighten();
  QAction* openCopy = apptest::fileMenuItem("Open Copy in Default Application");
  ASSERT_NE(openCopy, nullptr);
  openCopy->trigger();
  ASSERT_TRUE(runUntil([&] { return opened.size() == 1; }, 15));
  // The opener is set for the whole class and captures a local list, so it is taken out again once
  // the path is known.
  QuillframeViewController::setExportedFileOpener(nullptr);
  auto source = imageio::ImageSource::createWithPath(opened[0]);
  ASSERT_NE(source, nullptr);
  const ImagePtr copy = graphics::NSImage::imageWithCGImage(source->imageAtIndex(0));
  EXPECT_GT(meanLevel(copy), meanLevel(photo) + 5);
  // By now the window's photo is the adjusted one: opening the copy applied the sliders, which is
  // why they are back at their defaults below.
  EXPECT_NEAR(meanLevel(copy), meanLevel(main.image()), 0.01);
  EXPECT_TRUE(atDefaults());
}

TEST_F(AdjustmentsWorkflowTest, ApplyAtTheDefaultsChangesNothing) {
  QuillframeViewController& main = openPhotoInAdjustments();
  ImagePtr photo = main.image();
  panel().applyButtonClick();
  settle();
  // With nothing to render there is no progress view, no new image and no undo step named after
  // the effect.
  EXPECT_EQ(main.progressViewController(), nullptr);
  EXPECT_EQ(main.image(), photo);
  EXPECT_NE(main.undoManager()->undoActionName(), main.superFilter()->get_name());
  EXPECT_FALSE(panel().outlets().applyButton->isEnabled());
}

TEST_F(AdjustmentsWorkflowTest, DrawOpensTheMaskPainterOverTheAdjustedPhoto) {
  QuillframeViewController& main = openPhotoInAdjustments();
  brighten();
  main.drawButtonDidClick(panel());
  EXPECT_EQ(main.tool(), QuillframeViewController::ToolPainter);
  // The tool changes within the call, but the painter's view appears later and has to be waited
  // for.
  EXPECT_TRUE(runUntil([&] { return main.painterView() != nullptr; }));
}

} // namespace
