#pragma once

#include "engine/TransparencyPlane.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

class QVFileDialogSavePanel;

// Where and how the open photo is written: the file it came from (or was last saved as)
// and its type, what the user agreed to about that file's form, the work that waits for a
// save to end, the Save As panel, and the copy handed to other applications. The window
// controller asks the questions and shows the alerts; this keeps the answers. Main thread.
class DocumentSaveRoad {
public:
  // Work left for after a save prompt or a save.
  enum class Continuation { None, Close, OpenImageWhithSavedUrl, OpenImageWhithSavedImage };
  // What a save leaves to do once it has written the file.
  struct WorkAfterSaving {
    Continuation continuation = Continuation::None;
    std::function<void()> exportOperation;
  };

  DocumentSaveRoad() = default;
  DocumentSaveRoad(const DocumentSaveRoad&) = delete;
  DocumentSaveRoad& operator=(const DocumentSaveRoad&) = delete;
  ~DocumentSaveRoad();

  // ---- the file ----------------------------------------------------------------------------
  const std::string& representedFilename() const { return representedFilename_; }
  void setRepresentedFilename(std::string path) { representedFilename_ = std::move(path); }
  // The type a Save in place writes; empty for a photo that came from no file.
  const std::string& imageUTType() const { return imageUTType_; }
  void setImageUTType(std::string type) { imageUTType_ = std::move(type); }
  // A photo was read from a file: whether its transparency was flattened for editing.
  void noteOpenedPhoto(bool hadTransparency);
  // Save writes over the file in place; otherwise it goes through Save As.
  bool savesInPlace() const;
  // Before flattening the opened file's transparency in place (writing `bitmap` over it) the
  // user is asked once.
  bool needsFlatteningConsent(const graphics::Image& bitmap) const {
    return losesTransparency(bitmap, imageUTType_) && !flatteningAccepted_;
  }
  void acceptFlattening() { flatteningAccepted_ = true; }
  // The photo was reduced from the file's own size as it was opened.
  void noteReducedOnOpening() { reducedOnOpening_ = true; }
  // Before the reduction replaces the opened file the user is asked once.
  bool needsReplacingConsent() const { return reducedOnOpening_ && !replacingAccepted_; }
  void acceptReplacing() { replacingAccepted_ = true; }
  // The file was written as `type`, with the photo's transparency or without: later saves
  // rewrite it.
  void noteSavedAs(const std::string& type, bool keptTransparency);
  bool isOpenedFile(const std::string& path) const;
  bool isCurrentSaveDestinationExist() const;
  // Where Save As starts: beside the file, or the pictures folder for a file in the run's
  // private folder (it goes away when the program ends).
  std::string savePanelFolder() const;
  std::string proposedName() const;
  // The transparency of the opened photo, which goes back with the edit.
  void setTransparency(std::optional<TransparencyPlane> plane) { transparency_ = std::move(plane); }
  // Writing `bitmap` as `type` gives it the opened photo's transparency: the type holds
  // transparency and the edit kept the photo's size.
  bool keepsTransparency(const graphics::Image& bitmap, const std::string& type) const;
  // Writing `bitmap` as `type` fills transparency the opened file held with white.
  bool losesTransparency(const graphics::Image& bitmap, const std::string& type) const {
    return photoHadTransparency_ && !keepsTransparency(bitmap, type);
  }
  // Writes `bitmap` to `path`, with the opened photo's transparency where it keeps it; over
  // the opened file its form is kept. Handed back to a host, the pixels return to the file's
  // own profile. `reason` receives why a write failed; `notice`, what a written file could
  // not carry.
  bool write(const graphics::ImageRef& bitmap, const std::string& path, const std::string& type,
             const foundation::Value& properties, bool handsBack, std::string* reason,
             std::string* notice = nullptr) const;
  static bool liesInPrivateTempFolder(const std::string& file);

  // ---- work after saving -------------------------------------------------------------------
  void setContinuationAfterSaving(Continuation continuation) { continuation_ = continuation; }
  void setExportAfterSaving(std::function<void()> operation) {
    exportAfterSaving_ = std::move(operation);
  }
  // A cancelled or failed save drops the work that waited for it.
  void dropWorkAfterSaving(bool exportToo);
  WorkAfterSaving takeWorkAfterSaving();

  // ---- the Save As panel (one at a time) ---------------------------------------------------
  QVFileDialogSavePanel* savePanel() const { return savePanel_.get(); }
  void setSavePanel(std::shared_ptr<QVFileDialogSavePanel> panel) { savePanel_ = std::move(panel); }
  std::shared_ptr<QVFileDialogSavePanel> takeSavePanel() { return std::move(savePanel_); }

  // ---- the copy for other applications -----------------------------------------------------
  // The TIFF copy in the temporary folder, named after the current file; the name is taken
  // (an empty private file) when first asked for.
  const std::string& exportPath();
  // The file itself is handed over (an unedited TIFF); it is never given back as a name
  // taken for a copy.
  void exportFileItself();
  // A name taken for a copy that was never written is given back.
  void forgetExportPath();
  void setDockstripPrepareBlock(std::function<void(const std::vector<std::string>&)> block) {
    dockstripPrepareBlock_ = std::move(block);
  }
  std::function<void(const std::vector<std::string>&)> takeDockstripPrepareBlock();
  // Menu titles of the applications a photo can be handed to.
  static bool isExportTarget(const std::string& name);
  // The identifier of the installed application a menu title names; empty when none is.
  static std::string applicationIdentifierFor(const std::string& name);
  static std::string availableMendoraIdentifier();
  static std::string availableClaritorIdentifier();

  static constexpr const char* kExportPhotoshop = "Adobe Photoshop";
  static constexpr const char* kExportPhotoshopElements = "Adobe Photoshop Elements";
  static constexpr const char* kExportLightroom = "Adobe Lightroom";
  static constexpr const char* kExportMendora = "Mendora";
  static constexpr const char* kExportClaritor = "Claritor";
  static constexpr const char* kExportDockstrip = "Dockstrip";

private:
  std::string representedFilename_;
  std::string imageUTType_;
  bool photoHadTransparency_ = false; // the opened file's transparency was flattened
  bool flatteningAccepted_ = false;   // the user agreed to save it flattened over the file
  bool reducedOnOpening_ = false;     // the photo is smaller than the opened file
  bool replacingAccepted_ = false;    // the user agreed to save the reduction over the file
  std::optional<TransparencyPlane> transparency_;
  Continuation continuation_ = Continuation::None;
  // The export that waits for its TIFF copy to be written.
  std::function<void()> exportAfterSaving_;
  std::shared_ptr<QVFileDialogSavePanel> savePanel_;
  std::optional<std::string> exportPath_;
  bool exportPathIsPlaceholder_ = false; // exportPath_ is a name we took for the copy
  std::function<void(const std::vector<std::string>&)> dockstripPrepareBlock_;
};

} // namespace app
