#pragma once

#include "platform/hosts/PhotoEditingExtension.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class MyDocument;
class QuillframeViewController;

namespace retouchlet {

class EditorContainerView;

// The extension's principal controller: each edit opens the library's photo in a document
// and main window controller of the editor's own, shows the editor's whole content view in
// the extension's view, and at the end applies the tool still open and hands back the
// rendered JPEG with adjustment data that only marks the edit as this extension's.
// Main thread only.
class PhotoEditingViewController final : public PHContentEditingController {
public:
  static constexpr const char* kAdjustmentFormatIdentifier =
      "com.quorvel.lumiscopemacpro.retouchlet";
  static constexpr const char* kAdjustmentFormatVersion = "1.0";
  static constexpr const char* kAdjustmentDataText = "LXExtentionAdjustData";
  static constexpr const char* kErrorDomain = "RetouchletErrorDomain";
  static constexpr int kCannotOpenPhotoCode = 3;

  // What every finished edit carries: the identifier, the version and the text's bytes.
  static PHAdjustmentData adjustmentData();

  PhotoEditingViewController();
  ~PhotoEditingViewController() override;
  PhotoEditingViewController(const PhotoEditingViewController&) = delete;
  PhotoEditingViewController& operator=(const PhotoEditingViewController&) = delete;

  QWidget* view() override;
  void setHost(PHContentEditingHost* host) override { host_ = host; }
  // Never: the library always hands over the fully rendered photo.
  bool canHandleAdjustmentData(const PHAdjustmentData&) override { return false; }
  void startContentEditing(const PHContentEditingInput& input,
                           const QImage* placeholderImage) override;
  bool shouldShowCancelConfirmation() override { return shouldProcces_; }
  void finishContentEditing(PHContentEditingCompletionHandler completion) override;
  // The edit's objects simply go with the controller or the next start.
  void cancelContentEditing() override {}

  const std::optional<PHContentEditingInput>& input() const { return input_; }
  EditorContainerView* containerView();
  QuillframeViewController* mainWindowController() const { return mainWindowController_; }
  MyDocument* document() const { return document_.get(); }

private:
  void loadView();
  void releaseEditor();
  void photoCouldNotBeOpened(const std::string& path);
  void takeOverEditorShortcuts(QuillframeViewController& editor);

  std::optional<PHContentEditingInput> input_;
  QPointer<QWidget> view_;
  QPointer<EditorContainerView> containerView_;
  QuillframeViewController* mainWindowController_ = nullptr;
  // Shared with a running finish, which keeps the editor until its completion has run.
  std::shared_ptr<MyDocument> document_;
  PHContentEditingHost* host_ = nullptr;
  bool shouldProcces_ = false;
  // Why the library's photo could not be opened, until the next start.
  std::optional<PHContentEditingError> openFailure_;
  // Tells the editor's deferred open-failure report whether this controller still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace retouchlet
