// The photo library's editing extension point, as far as our editing extension uses it: the
// input the library hands over (the photo's full-size file), the output the extension hands
// back (the rendered picture's file and the adjustment data that marks the edit), and the
// content-editing controller the library drives. The library loads the extension and
// creates its controller through the one C entry below. Every call, and every completion,
// happens on the library's main thread.
//
// Before it makes its QApplication, a library sets Qt::AA_ShareOpenGLContexts
// (QCoreApplication::setAttribute): an extension's web pages (a service's sign-in page)
// need it and cannot set it once the application exists. Without it the extension still
// runs, and opens such pages in the desktop's browser instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QImage;
class QWidget;

// What marks an edit as one extension's: who made it, in which version of its format, and
// its own bytes.
struct PHAdjustmentData {
  std::string formatIdentifier;
  std::string formatVersion;
  std::vector<uint8_t> data;

  bool operator==(const PHAdjustmentData&) const = default;
};

struct PHContentEditingInput {
  // The photo as it looks now, every earlier edit rendered in.
  std::string fullSizeImageURL;
  // Where the library wants the rendered picture (a JPEG file); the output takes it over.
  std::string renderedContentURL;
  // The adjustment data of the photo's last edit, when it has one.
  std::optional<PHAdjustmentData> adjustmentData;
};

class PHContentEditingOutput {
public:
  explicit PHContentEditingOutput(const PHContentEditingInput& input)
      : renderedContentURL_(input.renderedContentURL) {}

  const std::string& renderedContentURL() const { return renderedContentURL_; }
  const std::optional<PHAdjustmentData>& adjustmentData() const { return adjustmentData_; }
  void setAdjustmentData(PHAdjustmentData data) { adjustmentData_ = std::move(data); }

private:
  std::string renderedContentURL_;
  std::optional<PHAdjustmentData> adjustmentData_;
};

// Why an edit could not go on, in words the library can show.
struct PHContentEditingError {
  std::string domain;
  int code = 0;
  std::string message;
};

// The library's side: told when an edit ends by itself, with an error (a photo that cannot
// be opened). The library shows the message and ends the edit as cancelled.
class PHContentEditingHost {
public:
  virtual ~PHContentEditingHost() = default;
  virtual void contentEditingDidFail(const PHContentEditingError& error) = 0;
};

// Called once per finish, on the main thread: the output, and an error when the rendered
// picture could not be made (then the output holds no adjustment data).
using PHContentEditingCompletionHandler =
    std::function<void(const PHContentEditingOutput& output, const PHContentEditingError* error)>;

class PHContentEditingController {
public:
  virtual ~PHContentEditingController() = default;

  // The extension's view, owned by the controller; the library places it in its window.
  virtual QWidget* view() = 0;
  // Not owned; may be null.
  virtual void setHost(PHContentEditingHost* host) = 0;

  // True when the extension can go on from the photo's unedited original and this data;
  // false makes the library hand over the fully rendered photo.
  virtual bool canHandleAdjustmentData(const PHAdjustmentData& adjustmentData) = 0;
  virtual void startContentEditing(const PHContentEditingInput& input,
                                   const QImage* placeholderImage) = 0;
  // True when the library must ask the user before throwing the edit away.
  virtual bool shouldShowCancelConfirmation() = 0;
  // Returns at once; the completion follows once the picture has been rendered and written.
  // One finish per edit: the library waits for its completion before anything else.
  virtual void finishContentEditing(PHContentEditingCompletionHandler completion) = 0;
  virtual void cancelContentEditing() = 0;
};

// The entry a library looks up in the extension: a new controller, which the library
// deletes (on the main thread, after any finish has called its completion), or null when
// the extension cannot run (no application object).
extern "C" {
typedef PHContentEditingController* (*PHContentEditingControllerCreator)();
}
#define PH_CONTENT_EDITING_CONTROLLER_CREATOR_SYMBOL "PHContentEditingControllerCreate"
