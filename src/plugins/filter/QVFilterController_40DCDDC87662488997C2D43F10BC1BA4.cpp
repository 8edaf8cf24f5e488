/*
 * Hands the image to the separate application as a TIFF file, waits for that process to end and
 * reads the edited file back. A second, untouched copy of the file shows whether the user changed
 * anything. With a Qt interface the wait runs an event loop behind a small modal window; without
 * one it simply blocks. The controller owns both files and deletes them when it is destroyed, so
 * the result has to be in memory by then.
 */
#include "plugins/filter/QVFilterController_40DCDDC87662488997C2D43F10BC1BA4.h"

#include "plugins/common/ApplicationLocator.h"
#include "plugins/filter/HandOffFolder.h"
#include "plugins/filter/PluginAlert.h"
#include "plugins/filter/PluginGlobals.h"
#include "plugins/filter/TiffFiles.h"
#include "plugins/filter/WaitingWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed on to the child so that it runs in the host's environment.
extern char** environ;

namespace quorvel {

namespace {

// False both when there is no Qt application object and when it is one without widgets.
bool hasWidgets() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// True once the child has ended (and is reaped).
bool hasEnded(pid_t pid) {
  int status = 0;
  const pid_t reaped = waitpid(pid, &status, WNOHANG);
  // ECHILD means the child was already reaped elsewhere; without this case the wait would never
  // end.
  return reaped == pid || (reaped < 0 && errno == ECHILD);
}

} // namespace

QVFilterController_40DCDDC87662488997C2D43F10BC1BA4::
    QVFilterController_40DCDDC87662488997C2D43F10BC1BA4() = default;

QVFilterController_40DCDDC87662488997C2D43F10BC1BA4::
    ~QVFilterController_40DCDDC87662488997C2D43F10BC1BA4() {
  if (!imagePath_.empty()) unlink(imagePath_.c_str());
  if (!referencePath_.empty()) unlink(referencePath_.c_str());
}

// Builds the arguments after the program name, which launch adds. The image path comes first, and
// each option that takes a value is followed directly by it.
std::vector<std::string> QVFilterController_40DCDDC87662488997C2D43F10BC1BA4::launchArguments(
    const std::string& imagePath, const std::string& presetPath, bool shouldDisplayDialog,
    const std::optional<std::string>& originalImageName) {
  std::vector<std::string> arguments{imagePath, "-QVPhotoshopPluginOwner", "-QVPluginMode",
                                     "-QVPresetPath", presetPath};
  if (!shouldDisplayDialog) arguments.push_back("-QVShouldProcessAutomatically");
  if (originalImageName) {
    arguments.push_back("-QVPluginOriginalImageName");
    arguments.push_back(*originalImageName);
  }
  return arguments;
}

std::optional<ReturnedImage>
QVFilterController_40DCDDC87662488997C2D43F10BC1BA4::newFilteredImageFromImage(
    const HostImage& image, const std::string& presetPath, bool shouldDisplayDialog,
    const std::optional<std::string>& originalImageName) {
  // Both paths are stored in members before anything is written, so the destructor also removes
  // files left by a failed attempt.
  imagePath_ = HandOffFolder::newFilePath("QuorvelPlugin", ".tiff");
  if (imagePath_.empty()) {
    logLine("no private folder for the hand-off files");
    return {};
  }
  // Drops the five characters of ".tiff": "QuorvelPlugin-4321-1.tiff" gets the partner
  // "QuorvelPlugin-4321-1-original.tiff".
  referencePath_ = imagePath_.substr(0, imagePath_.size() - 5) + "-original.tiff";
  // Both files come from the same image through the same writer, as the comparison after the run
  // relies on them starting out equal.
  if (!writeHostImageTiff(imagePath_, image) || !writeHostImageTiff(referencePath_, image)) {
    logLine("the image cannot be written for the application");
    return {};
  }
  const std::string application = pluginsupport::applicationPath();
  const std::vector<std::string> arguments =
      launchArguments(imagePath_, presetPath, shouldDisplayDialog, originalImageName);
  if (application.empty() || !waitForApplication(application, arguments, shouldDisplayDialog)) {
    applicationNotStarted(shouldDisplayDialog);
    return {};
  }

  std::vector<uint8_t> edited, reference;
  // Whole files are compared, not pixels, so a file saved again with different bytes counts as
  // edited. If either cannot be read, the code goes on and tries to decode the result.
  if (readWholeFile(imagePath_, &edited) && readWholeFile(referencePath_, &reference) &&
      edited == reference)
    return {}; // left unchanged: the user cancelled
  std::optional<ReturnedImage> result = readReturnedTiff(imagePath_);
  if (!result) logLine("the application's result cannot be read as an image");
  return result;
}

bool QVFilterController_40DCDDC87662488997C2D43F10BC1BA4::launch(
    const std::string& application, const std::vector<std::string>& arguments) {
  // The pointers borrow from the caller's strings, which outlive the spawn call. The list starts
  // with the program itself and must end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(application.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error instead of setting errno, and it takes the path as given,
  // without searching PATH.
  if (posix_spawn(&pid, application.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    logLine("the application cannot be started: %s", application.c_str());
    return false;
  }
  processID_ = pid;
  return true;
}

bool QVFilterController_40DCDDC87662488997C2D43F10BC1BA4::waitForApplication(
    const std::string& application, const std::vector<std::string>& arguments,
    bool shouldDisplayDialog) {
  if (hasWidgets()) return waitWithWindow(application, arguments, shouldDisplayDialog);
  // The delay is given in seconds, as in the windowed wait.
  std::this_thread::sleep_for(std::chrono::duration<double>(kLaunchDelay));
  if (!launch(application, arguments)) return false;
  int status = 0;
  // Waits again when a signal interrupts the call. The exit status is not examined; the files
  // decide what happened.
  while (waitpid(processID_, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

bool QVFilterController_40DCDDC87662488997C2D43F10BC1BA4::waitWithWindow(
    const std::string& application, const std::vector<std::string>& arguments,
    bool shouldDisplayDialog) {
  WaitingWindow window;
  window.setWindowTitle(kAppName);
  // The label and the layout belong to the window, which deletes them when it goes out of scope.
  auto* infoField = new QLabel(
      shouldDisplayDialog ? "Plugin started..." : "Plugin started in automatic mode...", &window);
  infoField->setProperty("tag", 1);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->addWidget(infoField);
  window.setModal(true);
  window.show();

  QEventLoop loop;
  bool launched = false;
  QTimer watch;
  watch.setInterval(20);
  // The timer starts only after a successful launch, so processID_ is valid at each check.
  QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
    if (hasEnded(processID_)) loop.quit();
  });
  // Fires inside the event loop, which gives the window time to appear before the application
  // starts. A failed launch must quit the loop itself, since no process would ever end it.
  QTimer::singleShot(int(kLaunchDelay * 1000), &loop, [&] {
    launched = launch(application, arguments);
    if (launched)
      watch.start();
    else
      loop.quit();
  });
  // Blocks here until a lambda quits the loop; the locals they capture by reference stay alive
  // throughout.
  loop.exec();
  window.hide();
  return launched;
}

// Shown, the alert is the user's answer and the host hears a cancel; unseen (an action
// played without dialogs), the host hears that the program is missing.
void QVFilterController_40DCDDC87662488997C2D43F10BC1BA4::applicationNotStarted(
    bool shouldDisplayDialog) {
  const std::string message = std::string("Could not find ") + kAppName + " on your computer.";
  setResult(ShowPluginAlert(message, shouldDisplayDialog) ? filterErrUserCanceled
                                                          : filterErrFileNotFound);
}

std::optional<ReturnedImage>
CreateFilteredImage(const HostImage& image, const std::string& presetPath, bool shouldDisplayDialog,
                    const std::optional<std::string>& originalImageName) {
  // One controller serves one run; its files are deleted on return, after the picture has been
  // read.
  QVFilterController_40DCDDC87662488997C2D43F10BC1BA4 controller;
  return controller.newFilteredImageFromImage(image, presetPath, shouldDisplayDialog,
                                              originalImageName);
}

} // namespace quorvel
