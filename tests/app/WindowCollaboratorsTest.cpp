/*
 * Checks two helpers of the photo window without opening one. DocumentSaveRoad is led through
 * calls in the order a save makes them: the represented file and its type are set, an export path
 * is taken and given back, the transparency rules are asked, and the work waiting for the save is
 * collected or dropped. PainterSession goes from begin to a received render or an abandoned entry.
 * Both carry state from one call to the next, so the order of steps inside a test matters and
 * later expectations rest on earlier calls.
 */
#include "app/DocumentSaveRoad.h"
#include "app/PainterSession.h"

#include "platform/foundation/PrivateTempFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using app::DocumentSaveRoad;
using app::PainterSession;

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each call makes a separate object, so the painter test can tell the pictures apart by pointer
// although their pixels are equal.
PainterSession::ImagePtr picture() {
  auto image = std::make_shared<graphics::NSImage>();
  // Two pixels of four bytes make a row of 8 bytes, and two rows make the 16 bytes passed in.
  image->addRepresentation(graphics::Image::create(2, 2, graphics::PixelLayout::XRGB8, 8,
                                                   std::vector<uint8_t>(16, 255)));
  return image;
}

// The copy's name is taken as an empty file; only such a name is given back, never the
// user's own file handed over in its place, even an empty one.
TEST(DocumentSaveRoadTest, GivesBackOnlyTheNameItTookForTheCopy) {
  testsupport::TempDir dir;
  const std::string photo = dir.file("Harbour.tif");
  writeFile(photo, "");
  DocumentSaveRoad road;
  road.setRepresentedFilename(photo);

  const std::string taken = road.exportPath();
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(fs::path(taken).stem(), "Harbour");
  EXPECT_TRUE(fs::exists(taken));
  road.forgetExportPath();
  EXPECT_FALSE(fs::exists(taken));

  // Once something has been written under the taken name, forgetting the path leaves the file, so
  // the test has to remove this one itself.
  const std::string written = road.exportPath();
  writeFile(written, "copy");
  road.forgetExportPath();
  EXPECT_TRUE(fs::exists(written));
  fs::remove(written);

  // Exporting the file itself gives back the name already taken, and from then on exportPath()
  // returns the photo. The photo is empty too, so being empty is not enough for forgetExportPath()
  // to delete a file.
  const std::string unused = road.exportPath();
  road.exportFileItself();
  EXPECT_FALSE(fs::exists(unused));
  EXPECT_EQ(road.exportPath(), photo);
  road.forgetExportPath();
  EXPECT_TRUE(fs::exists(photo));
}

TEST(DocumentSaveRoadTest, SavesInPlaceOnlyATypedFileOutsideThePrivateFolder) {
  testsupport::TempDir dir;
  const std::string photo = dir.file("Harbour.jpg");
  writeFile(photo, "jpeg");
  DocumentSaveRoad road;
  road.setRepresentedFilename(photo);
  EXPECT_FALSE(road.savesInPlace()); // no type: Save As
  road.setImageUTType("public.jpeg");
  EXPECT_TRUE(road.savesInPlace());
  EXPECT_TRUE(road.isCurrentSaveDestinationExist());
  EXPECT_TRUE(road.isOpenedFile(dir.file("./Harbour.jpg")));
  EXPECT_FALSE(road.isOpenedFile(dir.file("Other.jpg")));
  EXPECT_EQ(road.savePanelFolder(), dir.path().string());

  // This path is only named, never written: the folder alone decides that Save As is needed and
  // that the panel opens somewhere else.
  const fs::path imported = foundation::PrivateTempFolder::path() / "Imported.jpg";
  road.setRepresentedFilename(imported.string());
  EXPECT_FALSE(road.savesInPlace());
  EXPECT_NE(road.savePanelFolder(), foundation::PrivateTempFolder::path().string());
}

// One row of opaque pixels, four bytes each. The width is what decides whether the edit still
// matches the 2 by 1 transparency plane.
graphics::ImageRef opaqueOfWidth(int width) {
  return graphics::Image::create(width, 1, graphics::PixelLayout::RGBX8, size_t(width) * 4,
                                 std::vector<uint8_t>(size_t(width) * 4, 255));
}

// The opened photo's transparency goes into a file that holds it while the edit keeps the
// photo's size; otherwise flattening it over the file is asked about once per photo, until
// the photo is saved as a file that holds none.
TEST(DocumentSaveRoadTest, TransparencyIsKeptWhereItFitsAndAskedAboutOnceOtherwise) {
  DocumentSaveRoad road;
  road.setImageUTType("public.png");
  road.noteOpenedPhoto(true);
  road.setTransparency(TransparencyPlane::of(
      graphics::Image::create(2, 1, graphics::PixelLayout::RGBA8, 8, {0, 0, 0, 0, 9, 9, 9, 255}),
      -1));
  // The first matches the plane's 2 by 1 size and can take its transparency back; the second, 1 by
  // 1, stands for an edit that changed the size.
  const graphics::ImageRef edited = opaqueOfWidth(2), cropped = opaqueOfWidth(1);
  EXPECT_TRUE(road.keepsTransparency(*edited, "public.tiff"));
  EXPECT_FALSE(road.needsFlatteningConsent(*edited));
  EXPECT_TRUE(road.losesTransparency(*edited, "public.jpeg"));
  EXPECT_TRUE(road.needsFlatteningConsent(*cropped));
  road.acceptFlattening();
  EXPECT_FALSE(road.needsFlatteningConsent(*cropped));
  // Noting an opened photo again withdraws the consent given above, so the question returns.
  road.noteOpenedPhoto(true);
  EXPECT_TRUE(road.needsFlatteningConsent(*cropped));
  road.noteSavedAs("public.png", true);
  EXPECT_TRUE(road.keepsTransparency(*edited, "public.png"));
  // Saving as a type that holds no transparency discards the plane: afterwards even a PNG keeps
  // nothing, and nothing is left to lose.
  road.noteSavedAs("public.jpeg", false);
  EXPECT_FALSE(road.keepsTransparency(*edited, "public.png"));
  EXPECT_FALSE(road.losesTransparency(*cropped, "public.png"));
  EXPECT_EQ(road.imageUTType(), "public.jpeg");
}

TEST(DocumentSaveRoadTest, WorkAfterSavingRunsOnceAndAFailedSaveDropsIt) {
  DocumentSaveRoad road;
  int exports = 0;
  road.setContinuationAfterSaving(DocumentSaveRoad::Continuation::Close);
  road.setExportAfterSaving([&] { ++exports; });
  // With false only the Close continuation is cleared; with true, further down, the export goes as
  // well.
  road.dropWorkAfterSaving(false); // a cancelled Save As keeps a waiting export
  auto work = road.takeWorkAfterSaving();
  EXPECT_EQ(work.continuation, DocumentSaveRoad::Continuation::None);
  ASSERT_TRUE(work.exportOperation);
  work.exportOperation();
  EXPECT_EQ(exports, 1);
  // Taking the work also empties it, so a second take finds no export and it cannot run twice.
  EXPECT_FALSE(road.takeWorkAfterSaving().exportOperation);

  road.setContinuationAfterSaving(DocumentSaveRoad::Continuation::Close);
  road.setExportAfterSaving([&] { ++exports; });
  road.dropWorkAfterSaving(true);
  work = road.takeWorkAfterSaving();
  EXPECT_EQ(work.continuation, DocumentSaveRoad::Continuation::None);
  EXPECT_FALSE(work.exportOperation);
}

TEST(PainterSessionTest, PaintsOnlyWithBothPicturesAndPrefersTheUnframedResult) {
  PainterSession session;
  session.begin(nullptr);
  EXPECT_FALSE(session.receiveRender(picture(), nullptr));
  EXPECT_FALSE(session.hasPictures());
  EXPECT_FALSE(session.isEntering());

  const auto back = picture();
  const auto framed = picture();
  const auto unframed = picture();
  session.begin(back);
  EXPECT_TRUE(session.isEntering());
  EXPECT_TRUE(session.receiveRender(framed, unframed));
  EXPECT_EQ(session.front(), unframed);
  EXPECT_EQ(session.back(), back);
  // The render ended the entry, so abandoning it is refused and the pictures stay. In the last
  // block no render has arrived, and abandoning drops the back picture.
  EXPECT_FALSE(session.abandonEntry()); // nothing running any more
  EXPECT_TRUE(session.hasPictures());

  session.begin(back);
  EXPECT_TRUE(session.abandonEntry());
  EXPECT_FALSE(session.hasPictures());
}

} // namespace
