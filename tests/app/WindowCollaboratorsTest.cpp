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

PainterSession::ImagePtr picture() {
  auto image = std::make_shared<graphics::NSImage>();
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

  const std::string written = road.exportPath();
  writeFile(written, "copy");
  road.forgetExportPath();
  EXPECT_TRUE(fs::exists(written));
  fs::remove(written);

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

  const fs::path imported = foundation::PrivateTempFolder::path() / "Imported.jpg";
  road.setRepresentedFilename(imported.string());
  EXPECT_FALSE(road.savesInPlace());
  EXPECT_NE(road.savePanelFolder(), foundation::PrivateTempFolder::path().string());
}

TEST(DocumentSaveRoadTest, TransparencyIsAskedAboutOncePerOpenedPhotoUntilSavedAs) {
  DocumentSaveRoad road;
  road.noteOpenedPhoto(true);
  EXPECT_TRUE(road.needsFlatteningConsent());
  road.acceptFlattening();
  EXPECT_FALSE(road.needsFlatteningConsent());
  road.noteOpenedPhoto(true);
  EXPECT_TRUE(road.needsFlatteningConsent());
  road.noteSavedAs("public.png");
  EXPECT_FALSE(road.needsFlatteningConsent());
  EXPECT_EQ(road.imageUTType(), "public.png");
}

TEST(DocumentSaveRoadTest, WorkAfterSavingRunsOnceAndAFailedSaveDropsIt) {
  DocumentSaveRoad road;
  int exports = 0;
  road.setContinuationAfterSaving(DocumentSaveRoad::Continuation::Close);
  road.setExportAfterSaving([&] { ++exports; });
  road.dropWorkAfterSaving(false); // a cancelled Save As keeps a waiting export
  auto work = road.takeWorkAfterSaving();
  EXPECT_EQ(work.continuation, DocumentSaveRoad::Continuation::None);
  ASSERT_TRUE(work.exportOperation);
  work.exportOperation();
  EXPECT_EQ(exports, 1);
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
  EXPECT_FALSE(session.abandonEntry()); // nothing running any more
  EXPECT_TRUE(session.hasPictures());

  session.begin(back);
  EXPECT_TRUE(session.abandonEntry());
  EXPECT_FALSE(session.hasPictures());
}

} // namespace
