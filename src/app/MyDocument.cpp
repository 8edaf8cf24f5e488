#include "app/MyDocument.h"

#include "app/QuillframeViewController.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcessesManager.h"
#include "platform/services/QVSPluginModeManager.h"

namespace {

foundation::Error unusedDocumentIOError() {
  return {MyDocument::kUnusedDocumentIODomain, MyDocument::kUnusedDocumentIOCode,
          "The document does not read or write image data."};
}

} // namespace

MyDocument::MyDocument() = default;

MyDocument::~MyDocument() {
  if (_quillframeViewController) _quillframeViewController->setUndoManager(nullptr);
  if (CustomPresetsManager::sharedCustomPresetsManager().undoManager() == &undoManager_)
    CustomPresetsManager::sharedCustomPresetsManager().setUndoManager(nullptr);
  // The window handed it to the effect manager too, which outlives every document.
  if (PostProcessesManager::sharedPostProcessesManager().undoManager() == &undoManager_)
    PostProcessesManager::sharedPostProcessesManager().setUndoManager(nullptr);
}

QuillframeViewController& MyDocument::quillframeViewController() {
  if (!_quillframeViewController) {
    _quillframeViewController = std::make_unique<QuillframeViewController>();
    _quillframeViewController->setUndoManager(&undoManager_);
    CustomPresetsManager::sharedCustomPresetsManager().setUndoManager(&undoManager_);
  }
  return *_quillframeViewController;
}

void MyDocument::makeWindowControllers() {
  quillframeViewController();
}

void MyDocument::showWindows() {
  quillframeViewController().showWindow();
}

void MyDocument::removeWindowController(const QuillframeViewController* controller) {
  if (controller == _quillframeViewController.get()) _quillframeViewController.reset();
}

bool MyDocument::shouldCloseWindowController(QuillframeViewController& controller) {
  if (&controller != _quillframeViewController.get()) return false;
  if (services::QVSPluginModeManager::sharedManager().isPluginMode()) {
    controller.close();
    return true;
  }
  if (!controller.shouldCloseDocument()) return false;
  controller.close();
  return true;
}

std::optional<foundation::Data> MyDocument::dataOfType(const std::string&,
                                                       foundation::Error* error) const {
  if (error) *error = unusedDocumentIOError();
  return std::nullopt;
}

bool MyDocument::readFromData(const foundation::Data&, const std::string&,
                              foundation::Error* error) {
  if (error) *error = unusedDocumentIOError();
  return true;
}

bool MyDocument::validateUserInterfaceItem() const {
  return _quillframeViewController && _quillframeViewController->image() != nullptr;
}
