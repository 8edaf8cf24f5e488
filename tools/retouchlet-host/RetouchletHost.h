#pragma once

#include "platform/hosts/PhotoEditingExtension.h"

#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace retouchlethost {

// A small photo library that runs one editing extension: it loads the extension (or takes
// its entry directly), shows the extension's view in a window with Done and Cancel, starts
// an edit on a photo, and on Done writes the returned JPEG and adjustment data beside the
// photo. Main thread only.
class RetouchletHost : public PHContentEditingHost {
public:
  struct Outcome {
    enum class Kind { Finished, Cancelled, Failed };
    Kind kind = Kind::Cancelled;
    // Beside the photo, when the edit came back with them.
    std::string editedPhotoPath;
    std::string adjustmentDataPath;
    std::optional<PHAdjustmentData> adjustmentData;
    std::string error;
  };

  RetouchletHost();
  ~RetouchletHost() override;
  RetouchletHost(const RetouchletHost&) = delete;
  RetouchletHost& operator=(const RetouchletHost&) = delete;

  bool load(const std::string& extensionPath, std::string* error);
  bool loadCreator(PHContentEditingControllerCreator creator, std::string* error);

  // Shows the window and starts the edit; the photo's own adjustment data, if any, is
  // offered first, as the library does.
  void beginEditing(const std::string& photoPath);
  // Done: the extension renders; the outcome arrives with its completion.
  void done();
  // Cancel: asks first when the extension wants it; false when the user keeps editing.
  bool cancel();
  // Asked before discarding an edit that the extension wants confirmed; a dialog unless set.
  void setCancelConfirmation(std::function<bool()> confirm) { confirm_ = std::move(confirm); }
  // Runs after every outcome.
  void setOutcomeHandler(std::function<void(const Outcome&)> handler) {
    onOutcome_ = std::move(handler);
  }

  PHContentEditingController* controller() const { return controller_.get(); }
  QWidget* window() const { return window_.data(); }
  QPushButton* doneButton() const { return doneButton_.data(); }
  QPushButton* cancelButton() const { return cancelButton_.data(); }
  bool isEditing() const { return editing_; }
  bool isFinishing() const { return finishing_; }
  const std::optional<Outcome>& outcome() const { return outcome_; }
  // Where the extension is asked to render.
  std::string renderedContentPath() const;

  // "<folder>/<stem>-edited.jpg" and "<folder>/<stem>-edited.adjustment.json".
  static std::string editedPhotoPathFor(const std::string& photoPath);
  static std::string adjustmentDataPathFor(const std::string& photoPath);
  // The adjustment data as the library keeps it: JSON with the data in Base64.
  static std::string adjustmentDataJSON(const PHAdjustmentData& data);
  static std::optional<PHAdjustmentData> adjustmentDataFromJSON(const std::string& json);

  void contentEditingDidFail(const PHContentEditingError& error) override;

private:
  void buildWindow();
  void finished(const PHContentEditingOutput& output, const PHContentEditingError* error);
  void end(Outcome outcome);
  bool keepReturnedFiles(const PHContentEditingOutput& output, Outcome& outcome);

  void* handle_ = nullptr;
  std::unique_ptr<PHContentEditingController> controller_;
  QPointer<QWidget> window_;
  QPointer<QPushButton> doneButton_;
  QPointer<QPushButton> cancelButton_;
  QTemporaryDir workFolder_;
  std::string photoPath_;
  bool editing_ = false;
  bool finishing_ = false;
  std::optional<Outcome> outcome_;
  std::function<bool()> confirm_;
  std::function<void(const Outcome&)> onOutcome_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace retouchlethost
