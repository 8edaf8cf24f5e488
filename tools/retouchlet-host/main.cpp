// retouchlet-host [--extension PATH] [--done | --cancel] [--screenshot FILE] [--delay MS] PHOTO
// A small photo library: loads the editing extension, shows its view in a window, starts
// an edit on PHOTO and offers Done and Cancel. Done writes the returned JPEG and adjustment
// data beside the photo ("<name>-edited.jpg", "<name>-edited.adjustment.json") and prints
// what came back. --done and --cancel press the button by themselves once the editor has
// settled (--cancel then also answers the confirmation); --screenshot saves the window
// first. Exit status: 0 finished, 1 failed, 2 bad arguments, 3 cancelled.
#include "RetouchletHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

using retouchlethost::RetouchletHost;

struct Options {
  std::string extension = LUMI_RETOUCHLET_EXTENSION;
  std::string photo;
  std::string screenshot;
  bool done = false;
  bool cancel = false;
  int delayMilliseconds = 1500;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--extension" && i + 1 < argc)
      options.extension = argv[++i];
    else if (argument == "--screenshot" && i + 1 < argc)
      options.screenshot = argv[++i];
    else if (argument == "--delay" && i + 1 < argc)
      options.delayMilliseconds = std::max(0, std::atoi(argv[++i]));
    else if (argument == "--done")
      options.done = true;
    else if (argument == "--cancel")
      options.cancel = true;
    else if (!argument.empty() && argument[0] != '-' && options.photo.empty())
      options.photo = argument;
    else
      return false;
  }
  return !options.photo.empty() && !(options.done && options.cancel);
}

int exitStatusFor(const RetouchletHost::Outcome& outcome) {
  switch (outcome.kind) {
  case RetouchletHost::Outcome::Kind::Finished:
    return 0;
  case RetouchletHost::Outcome::Kind::Cancelled:
    return 3;
  default:
    return 1;
  }
}

void report(const RetouchletHost::Outcome& outcome) {
  switch (outcome.kind) {
  case RetouchletHost::Outcome::Kind::Finished:
    std::printf("retouchlet-host: finished\n");
    std::printf("  edited photo: %s\n", outcome.editedPhotoPath.c_str());
    std::printf("  adjustment data: %s (format %s, version %s, %zu bytes)\n",
                outcome.adjustmentDataPath.c_str(),
                outcome.adjustmentData->formatIdentifier.c_str(),
                outcome.adjustmentData->formatVersion.c_str(), outcome.adjustmentData->data.size());
    break;
  case RetouchletHost::Outcome::Kind::Cancelled:
    std::printf("retouchlet-host: cancelled, nothing written\n");
    break;
  case RetouchletHost::Outcome::Kind::Failed:
    std::printf("retouchlet-host: failed: %s\n", outcome.error.c_str());
    break;
  }
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: retouchlet-host [--extension PATH] [--done | --cancel] "
                                 "[--screenshot FILE] [--delay MS] PHOTO\n";
  // Arguments first: --help and mistakes need no display.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // As the extension point asks: the extension's web pages share the application's GL
  // contexts, which only a setting made before the application can give them.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QApplication::setApplicationName("Photo Library");
  // Closing the window is Cancel, which may be refused.
  QApplication::setQuitOnLastWindowClosed(false);
  RetouchletHost host;
  std::string error;
  if (!host.load(options.extension, &error)) {
    std::fprintf(stderr, "retouchlet-host: %s\n", error.c_str());
    return 1;
  }
  const bool automatic = options.done || options.cancel || !options.screenshot.empty();
  int status = 3;
  host.setOutcomeHandler([&](const RetouchletHost::Outcome& outcome) {
    report(outcome);
    status = exitStatusFor(outcome);
    if (outcome.kind == RetouchletHost::Outcome::Kind::Failed && !automatic)
      QMessageBox::warning(host.window(), "Photo Library", QString::fromStdString(outcome.error));
    // Let the extension's last deferred steps run before the window goes.
    QTimer::singleShot(0, [] { QApplication::quit(); });
  });
  if (options.cancel) host.setCancelConfirmation([] { return true; });
  host.beginEditing(options.photo);
  if (host.outcome()) return status;
  if (automatic) {
    QTimer::singleShot(options.delayMilliseconds, [&] {
      if (!options.screenshot.empty() &&
          !host.window()->grab().save(QString::fromStdString(options.screenshot)))
        std::fprintf(stderr, "retouchlet-host: could not save %s\n", options.screenshot.c_str());
      if (!host.isEditing()) return;
      if (options.done)
        host.done();
      else if (options.cancel)
        host.cancel();
      else
        QApplication::quit();
    });
  } else {
    // Closing the window is Cancel.
    QObject::connect(&application, &QApplication::lastWindowClosed, [&] {
      if (host.isEditing() && !host.cancel()) host.window()->show();
    });
  }
  QApplication::exec();
  return status;
}
