// Lumiscope Pro: the application's entry point.
#include "app/LXDocumentController.h"
#include "app/PluginAutomaticProcessing.h"
#include "app/PluginModeBusAnnouncer.h"
#include "app/QuillframeViewController.h"
#include "engine/ThreadSetting.h"
#include "platform/foundation/Utf8.h"
#include "platform/services/QVSPluginModeManager.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "sharing/SharingInstallation.h"
#include "sharing/URLEventForwarder.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kExitUsage = 2;
constexpr int kExitNoDisplay = 1;

int usageError(const std::string& problem) {
  std::fprintf(stderr, "Lumiscope Pro: %s\nTry 'lumiscope --help' for the arguments it takes.\n",
               problem.c_str());
  return kExitUsage;
}

// The arguments as the system's bytes: a file name need not be valid UTF-8. Read after the
// application object took out the arguments that are Qt's own.
std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// A "lumiscope:" argument is a sign-in address unless a file of that name exists.
bool isAddressArgument(const std::string& argument) {
  std::error_code ec;
  return sharing::URLEventForwarder::isApplicationURL(argument) &&
         !fs::exists(fs::symlink_status(argument, ec));
}

// Why the host's arguments cannot be followed; empty when they can.
std::string hostArgumentProblem(const std::vector<std::string>& arguments) {
  auto& session = services::QVSPluginModeManager::sharedManager();
  session.configureWithArguments(arguments);
  std::string problem = session.usageProblem();
  session.resetForTesting();
  return problem;
}

// Plug-in mode edits one image. The photo library's plug-in names the program itself after
// it, which is no photo.
std::string extraImageProblem(const std::vector<std::string>& arguments) {
  auto& session = services::QVSPluginModeManager::sharedManager();
  std::vector<std::string> others;
  session.configureWithArguments(arguments, &others);
  const bool pluginMode = session.isPluginMode();
  session.resetForTesting();
  std::error_code ec;
  for (const std::string& other : others) {
    if (!pluginMode || fs::equivalent(other, "/proc/self/exe", ec)) continue;
    return "plug-in mode edits one image; " + foundation::printableExcerpt(other, 512) +
           " was given too";
  }
  return {};
}

QtMessageHandler g_qtMessages = nullptr;

// Qt ends the program when no display can be reached: say so plainly instead of aborting.
void explainFatalStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (g_qtMessages)
      g_qtMessages(type, context, message);
    else
      std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return;
  }
  const QString firstLine = message.section('\n', 0, 0);
  std::fprintf(stderr,
               "Lumiscope Pro: cannot open a window: no display could be reached (%s)\n"
               "Automatic processing (-QVShouldProcessAutomatically) needs no display.\n",
               firstLine.toLocal8Bit().constData());
  std::_Exit(kExitNoDisplay);
}

// A developer's and tests' hook, not shown to users: after the start-up settles, the main
// window is saved as a picture and the application ends.
struct ScreenshotRequest {
  std::string path;
  int delayMilliseconds = 1500;
};

std::vector<std::string> takeScreenshotOption(std::vector<std::string> arguments,
                                              ScreenshotRequest& request) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--screenshot" && i + 1 < arguments.size()) {
      request.path = arguments[++i];
    } else if (arguments[i] == "--screenshot-delay" && i + 1 < arguments.size()) {
      request.delayMilliseconds = std::max(0, std::atoi(arguments[++i].c_str()));
    } else {
      rest.push_back(arguments[i]);
    }
  }
  return rest;
}

void scheduleScreenshot(const ScreenshotRequest& request) {
  QTimer::singleShot(request.delayMilliseconds, [path = request.path] {
    auto* controller = LXDocumentController::sharedDocumentController().currentDocumentController();
    bool saved = controller && controller->window()->grab().save(QString::fromStdString(path));
    if (!saved)
      std::fprintf(stderr, "Lumiscope Pro: could not save the screenshot %s\n", path.c_str());
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

// The system's request to quit (a termination signal, as at logout) reaches the main loop
// through a socket and is handled as the quit event: the main window closes as on Quit. In
// plug-in mode a hang-up says the host has let go of the edit.
int g_quitSignalSockets[2] = {-1, -1};

void quitSignalHandler(int number) {
  char byte = number == SIGHUP ? 2 : 1;
  [[maybe_unused]] ssize_t written = ::write(g_quitSignalSockets[0], &byte, 1);
}

void watchQuitSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_quitSignalSockets) != 0) return;
  auto* notifier = new QSocketNotifier(g_quitSignalSockets[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char byte = 0;
    [[maybe_unused]] ssize_t read = ::read(g_quitSignalSockets[1], &byte, 1);
    auto& documents = LXDocumentController::sharedDocumentController();
    if (byte != 2) {
      documents.handleQuitEvent();
      return;
    }
    if (QuillframeViewController* window = documents.currentDocumentController())
      window->hostEndedEdit();
    else
      documents.handleQuitEvent();
  });
  struct sigaction action {};
  action.sa_handler = quitSignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  if (services::QVSPluginModeManager::sharedManager().isPluginMode())
    ::sigaction(SIGHUP, &action, nullptr);
}

bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

// Automatic processing needs no window and no display: it runs before any is asked for.
bool processesAutomatically(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto& session = services::QVSPluginModeManager::sharedManager();
  session.configureWithArguments(arguments);
  bool automatic = session.isPluginMode() && session.shouldProcessAutomatically();
  session.resetForTesting();
  return automatic;
}

// The desktop starts the program with a "lumiscope://" address (a sign-in's callback) when
// the browser follows one: the running copy takes it, and this copy ends.
std::optional<int> forwardApplicationURL(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!isAddressArgument(argv[i])) continue;
    // No callback this program asks for is that long: refused before anything listens.
    if (std::strlen(argv[i]) > size_t(sharing::URLEventForwarder::kMaximumAddressBytes)) {
      std::fprintf(stderr, "Lumiscope Pro: a sign-in address longer than %d bytes is refused\n",
                   sharing::URLEventForwarder::kMaximumAddressBytes);
      return kExitUsage;
    }
    QCoreApplication forwarding(argc, argv);
    if (sharing::URLEventForwarder::forwardToRunningApplication(argv[i])) return 0;
    // Nobody waits for it: the application starts as from its icon.
    std::fputs("Lumiscope Pro: no running copy was waiting for this sign-in address\n", stderr);
    return std::nullopt;
  }
  return std::nullopt;
}

// The desktop hands files as paths or as "file://" addresses; other addresses are not files.
std::vector<std::string> fileArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (const auto& argument : arguments) {
    if (isAddressArgument(argument)) continue;
    // Decoded to the name's own bytes, which need not be UTF-8.
    const QUrl url(QString::fromStdString(argument));
    if (argument.rfind("file://", 0) == 0 && url.isLocalFile())
      files.push_back(
          QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    else
      files.push_back(argument);
  }
  return files;
}

} // namespace

int main(int argc, char** argv) {
  services::VAZozuvadAzazi::setProVersionSuffix("PB");
  thread_setting::applyEnvironment();
  if (asksForHelp(argc, argv)) {
    std::fputs(app::PluginAutomaticProcessing::usageText().c_str(), stdout);
    return 0;
  }
  if (std::string problem = hostArgumentProblem(programArguments(argc, argv)); !problem.empty())
    return usageError(problem);
  if (std::optional<int> status = forwardApplicationURL(argc, argv)) return *status;
  if (processesAutomatically(argc, argv)) {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName("Lumiscope Pro");
    const std::vector<std::string> arguments = programArguments(argc, argv);
    if (std::string problem = extraImageProblem(arguments); !problem.empty())
      return usageError(problem);
    auto& session = services::QVSPluginModeManager::sharedManager();
    session.configureWithArguments(arguments);
    app::PluginModeBusAnnouncer::install();
    return app::PluginAutomaticProcessing::run(session);
  }
  // The Facebook sign-in page's web engine shares the application's GL contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  g_qtMessages = qInstallMessageHandler(explainFatalStart);
  QApplication application(argc, argv);
  qInstallMessageHandler(g_qtMessages);
  QApplication::setApplicationName("Lumiscope Pro");
  // The main window ends the process itself (with its own exit status) when it closes.
  QApplication::setQuitOnLastWindowClosed(false);
  ScreenshotRequest screenshot;
  std::vector<std::string> arguments =
      takeScreenshotOption(programArguments(argc, argv), screenshot);
  if (std::string problem = extraImageProblem(arguments); !problem.empty())
    return usageError(problem);
  sharing::SharingInstallation::install();

  std::vector<std::string> files;
  auto& session = services::QVSPluginModeManager::sharedManager();
  session.configureWithArguments(arguments, &files);
  files = fileArguments(files);
  // A cancelled session hands the host its file back exactly as it came.
  if (session.isPluginMode()) session.beginSession();
  app::PluginModeBusAnnouncer::install();

  auto& controller = LXDocumentController::sharedDocumentController();
  watchQuitSignals();
  controller.applicationWillFinishLaunching();
  controller.applicationDidFinishLaunching();
  // Files handed over at launch are opened as the system opens documents; otherwise the
  // application asks for its untitled document (in plug-in mode, the host's image).
  bool pluginMode = services::QVSPluginModeManager::sharedManager().isPluginMode();
  if (!files.empty() && !pluginMode) {
    for (const auto& file : files)
      controller.openDocumentWithContentsOfURL(file, true);
  } else {
    controller.openUntitledDocumentAndDisplay(true);
  }
  if (!screenshot.path.empty()) scheduleScreenshot(screenshot);
  return QApplication::exec();
}
