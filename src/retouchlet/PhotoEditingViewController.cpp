#include "retouchlet/PhotoEditingViewController.h"

#include "app/MyDocument.h"
#include "app/QuillframeViewController.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "retouchlet/ContentEditingFinisher.h"
#include "retouchlet/EditorContainerView.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

namespace retouchlet {

PHAdjustmentData PhotoEditingViewController::adjustmentData() {
  const std::string text = kAdjustmentDataText;
  return {kAdjustmentFormatIdentifier, kAdjustmentFormatVersion,
          std::vector<uint8_t>(text.begin(), text.end())};
}

PhotoEditingViewController::PhotoEditingViewController() = default;

PhotoEditingViewController::~PhotoEditingViewController() {
  *alive_ = false;
  releaseEditor();
  delete view_.data();
}

QWidget* PhotoEditingViewController::view() {
  if (!view_) loadView();
  return view_.data();
}

EditorContainerView* PhotoEditingViewController::containerView() {
  view();
  return containerView_.data();
}

void PhotoEditingViewController::loadView() {
  auto* root = new QWidget;
  root->setObjectName("PhotoEditingView");
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* container = new EditorContainerView(root);
  layout->addWidget(container);
  view_ = root;
  containerView_ = container;
}

void PhotoEditingViewController::releaseEditor() {
  // The content view goes back to the editor's window before the editor may go.
  if (containerView_) containerView_->release();
  mainWindowController_ = nullptr;
  document_.reset();
}

void PhotoEditingViewController::startContentEditing(const PHContentEditingInput& input,
                                                     const QImage*) {
  shouldProcces_ = true;
  openFailure_.reset();
  input_ = input;
  releaseEditor();
  document_ = std::make_shared<MyDocument>();
  document_->setFileName(input.fullSizeImageURL);
  QuillframeViewController& editor = document_->quillframeViewController();
  editor.setHostedInExtension(true);
  // Only the library's photo ends the edit, reported from the main loop (after the start
  // call has returned); a later file that the user opens inside the editor fails as it does
  // in the application, and the photo being edited stays.
  std::weak_ptr<bool> alive = alive_;
  const MyDocument* openedIn = document_.get();
  editor.setOpenFailureHandler([this, &editor, alive, openedIn, path = input.fullSizeImageURL] {
    if (editor.image()) return false;
    foundation::MainThread::perform([this, alive, openedIn, path] {
      if (!alive.expired() && document_.get() == openedIn) photoCouldNotBeOpened(path);
    });
    return true;
  });
  editor.openWithSavingCurrentImageURL(input.fullSizeImageURL);
  mainWindowController_ = &editor;
  containerView()->embed(editor.contentView(), [&editor] {
    if (editor.isWindowLoaded()) editor.windowDidResize(*editor.window());
  });
  takeOverEditorShortcuts(editor);
}

// The editor's keys are bound to its own window, which is never shown: inside the library
// they must work where its content view is. The application's menu commands (open, close,
// quit) and full screen would act on the library or on that hidden window, so they stay.
void PhotoEditingViewController::takeOverEditorShortcuts(QuillframeViewController& editor) {
  if (!editor.isWindowLoaded()) return;
  for (QAction* action : editor.window()->actions())
    if (!qobject_cast<QMenu*>(action->parent()) && action->objectName() != "toggleFullScreen")
      containerView_->addAction(action);
}

void PhotoEditingViewController::photoCouldNotBeOpened(const std::string& path) {
  // Nothing is left to lose: the edit is over, and a later finish says why.
  shouldProcces_ = false;
  auto& bundle = foundation::Bundle::mainBundle();
  std::error_code ec;
  const std::string reason = std::filesystem::exists(path, ec)
                                 ? bundle.localizedStringForKey("kStringCantOpenImageAlertInfo")
                                 : "The file does not exist.";
  const std::string message =
      bundle.localizedStringForKey("kStringCantOpenImageAlertText") + " " + reason;
  std::fprintf(stderr, "Retouchlet: cannot open %s\n", path.c_str());
  openFailure_ = PHContentEditingError{kErrorDomain, kCannotOpenPhotoCode, message};
  if (host_) host_->contentEditingDidFail(*openFailure_);
}

void PhotoEditingViewController::finishContentEditing(
    PHContentEditingCompletionHandler completion) {
  PHContentEditingOutput output(input_ ? *input_ : PHContentEditingInput{});
  if (openFailure_) {
    ContentEditingFinisher::finishWithError(std::move(output), std::move(completion),
                                            *openFailure_);
    return;
  }
  if (!shouldProcces_ || !document_) {
    ContentEditingFinisher::finishUnchanged(std::move(output), std::move(completion));
    return;
  }
  ContentEditingFinisher::finish(document_, std::move(output), std::move(completion));
}

} // namespace retouchlet
