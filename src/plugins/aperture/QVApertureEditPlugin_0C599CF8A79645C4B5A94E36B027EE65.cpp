/*
 * Carries one host edit at a time through a separate bridge process. beginEditSession schedules
 * launchApplication, which makes a session token, registers the bus listener with it and spawns
 * the bridge, whose one-line answer a reader thread collects from a pipe. Bus signals, the
 * bridge's answer and launch failures all end in appTerminationOK or appTerminationCancel, where
 * notificationHandled_ lets the first through and drops the rest. The reader thread shares just
 * atomic flags and a weak pointer with the plug-in, and posts its answer to the main thread. The
 * destructor cuts these paths off one by one before it signals a bridge that is still running.
 */
#include "plugins/aperture/QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65.h"

#include "platform/hosts/PluginModeBus.h"
#include "plugins/aperture/ApertureNotificationListener.h"
#include "plugins/aperture/QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65.h"
#include "plugins/common/ApplicationLocator.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace aperture {

namespace {

using Plugin = QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65;

// The last path component of a path ("/a/b/master.nef" → "master.nef").
std::string lastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Queues the step and returns without waiting, so the reader thread can finish even while the main
// thread is blocked joining it in stopReading. With no application object the step is dropped.
void onMainThread(std::function<void()> step) {
  if (QCoreApplication* application = QCoreApplication::instance())
    QMetaObject::invokeMethod(application, std::move(step), Qt::QueuedConnection);
}

} // namespace

std::unique_ptr<Plugin> Plugin::initWithAPIManager(PROAPIAccessing* apiManager) {
  ApertureEditManager* editManager =
      apiManager ? apiManager->apiForProtocol("ApertureEditManager") : nullptr;
  // The other methods use editManager_ without a null check and rely on this test.
  if (!editManager) return nullptr;
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<Plugin>(new Plugin(apiManager, editManager));
}

Plugin::QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65(PROAPIAccessing* apiManager,
                                                              ApertureEditManager* editManager)
    : apiManager_(apiManager), editManager_(editManager), self_(std::make_shared<Plugin*>(this)) {
  listener_ = std::make_unique<ApertureNotificationListener>([this] { appTerminationOK(); },
                                                             [this] { appTerminationCancel(); });
}

Plugin::~QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65() {
  // The order matters. Dropping self_ turns answers already queued into no-ops, and dropping the
  // listener cancels a launch still waiting on its timer. Joining the reader then means it can no
  // longer reap the bridge, so the process id tested and signalled last cannot be freed by it in
  // between.
  self_.reset();
  listener_.reset();
  stopReading();
  if (sessionActive_) tellProgramTheEditIsOver();
}

// The host let go of the edit while the program runs: the bridge passes the hang-up on to
// the program, which ends (asking first about unsaved work) instead of running on alone.
void Plugin::tellProgramTheEditIsOver() {
  // The test for a positive id matters because kill with 0 would signal the host's whole process
  // group.
  if (bridgePid_ > 0 && bridgeEnded_ && !*bridgeEnded_) kill(bridgePid_, SIGHUP);
}

// Turns 16 random bytes into 32 hex digits, a byte of 10 becoming "0a". A short or failed read
// gives an empty string.
std::string Plugin::newSessionToken() {
  unsigned char bytes[16] = {};
  std::FILE* random = std::fopen("/dev/urandom", "rb");
  const bool read = random && std::fread(bytes, 1, sizeof bytes, random) == sizeof bytes;
  if (random) std::fclose(random);
  if (!read) return {};
  std::string token;
  char hex[3];
  for (unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    token += hex;
  }
  return token;
}

// Creates the controller on first use and keeps it, so later calls return the same window. The
// controller keeps ownership, and the result is nullptr when it made no window.
QWidget* Plugin::editWindow() {
  if (!waitingController_)
    waitingController_ = QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65::controller();
  return waitingController_->window();
}

void Plugin::beginEditSession() {
  // One program per editable file: a second begin while the first edit runs is ignored.
  if (sessionActive_) return;
  // Set before the delay, so a second begin that comes while the timer is still pending is ignored
  // too.
  sessionActive_ = true;
  // The listener is the timer's context object: once it is destroyed the lambda, which holds a
  // bare this, no longer runs.
  QTimer::singleShot(kLaunchDelayMs, listener_.get(), [this] { launchApplication(); });
}

std::string Plugin::applicationURL() {
  return pluginsupport::applicationPath();
}

std::string Plugin::bridgePath() {
  // dladdr on a function of this library yields the library's own file, not the host's: from
  // "/opt/x/plugin.so" the bridge becomes "/opt/x/QVLauncherBridge". A name without a slash is
  // taken as lying in the current folder.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&Plugin::bridgePath), &info) || !info.dli_fname) return {};
  std::string folder = info.dli_fname;
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  const std::string bridge = folder + "/" + kBridgeName;
  return access(bridge.c_str(), X_OK) == 0 ? bridge : std::string();
}

std::vector<std::string> Plugin::bridgeArguments(const std::string& application) const {
  // The bridge reads this list by position: a first argument without a leading dash is the file to
  // watch, and the last is the application to start. With a selection the list is for example
  // "/e/a.tif -QVPluginOriginalImageName master.nef -QVAperturePluginOwner -QVPluginMode
  // /usr/bin/app". Just the first selected version is used; with none, the list starts at the
  // owner flag.
  std::vector<std::string> arguments;
  const std::vector<std::string> selected = editManager_->selectedVersionIds();
  if (!selected.empty()) {
    const std::vector<ApertureVersionProperties> versions =
        editManager_->editableVersionsOfVersions({selected.front()}, true);
    if (!versions.empty()) {
      const ApertureVersionProperties& version = versions.front();
      const auto id = version.find("kExportKeyUniqueID");
      if (id != version.end())
        arguments.push_back(editManager_->pathOfEditableFileForVersion(id->second));
      const auto master = version.find("kExportKeyReferencedMasterPath");
      if (master != version.end() && !master->second.empty()) {
        arguments.push_back("-QVPluginOriginalImageName");
        arguments.push_back(lastComponent(master->second));
      }
    }
  }
  arguments.push_back("-QVAperturePluginOwner");
  arguments.push_back("-QVPluginMode");
  arguments.push_back(application);
  return arguments;
}

void Plugin::launchApplication() {
  // Cleared before anything can fail, or the cancel calls below would be ignored after an earlier
  // session and the host's edit would stay open.
  notificationHandled_ = false;
  sessionToken_ = newSessionToken();
  // Registered before the bridge starts, so a signal from a program that ends quickly is not
  // missed.
  listener_->registerForNotifications(sessionToken_);
  const std::string application = applicationURL();
  const std::string bridge = bridgePath();
  if (application.empty() || bridge.empty()) {
    showMissingApplicationAlert();
    appTerminationCancel();
    return;
  }
  if (!startBridge(bridge, bridgeArguments(application))) {
    showMissingApplicationAlert();
    appTerminationCancel();
  }
}

bool Plugin::startBridge(const std::string& bridge, const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends out of the bridge; the copy that dup2 makes as its standard
  // output does not inherit the flag and stays open.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // These pointers borrow the strings' storage, so the strings must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> argv{const_cast<char*>(bridge.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The session's token goes to the program through the bridge's environment.
  const std::string tokenEntry =
      std::string(pluginmodebus::kSessionTokenVariable) + "=" + sessionToken_;
  // Copies the host's environment without an inherited entry of the same name, so the bridge sees
  // one value. The comparison includes the "=", so a longer variable name that merely starts the
  // same is kept.
  std::vector<char*> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, tokenEntry.c_str(), tokenEntry.find('=') + 1) != 0)
      environment.push_back(*entry);
  environment.push_back(const_cast<char*>(tokenEntry.c_str()));
  environment.push_back(nullptr);
  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, bridge.c_str(), &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the reader would never see end of file when the
  // bridge exits.
  close(pipeEnds[1]);
  if (failed) {
    close(pipeEnds[0]);
    return false;
  }
  bridgePid_ = pid;
  readAnswer(pipeEnds[0], pid);
  return true;
}

// The answer is the bridge's first line, read a byte at a time off the main thread; a
// bridge that ends first answers with what it printed so far.
void Plugin::readAnswer(int fd, pid_t pid) {
  // Assigning to a std::thread that is still joinable ends the process, so an earlier session's
  // reader is joined first.
  stopReading();
  // Each session gets fresh flags, held jointly with its thread.
  stopReader_ = std::make_shared<std::atomic<bool>>(false);
  bridgeEnded_ = std::make_shared<std::atomic<bool>>(false);
  reader_ = std::thread(
      [fd, pid, stop = stopReader_, ended = bridgeEnded_, plugin = std::weak_ptr<Plugin*>(self_)] {
        std::string answer;
        bool lineEnded = false;
        while (!lineEnded && !*stop) {
          pollfd ready{fd, POLLIN, 0};
          // The 100 ms limit lets the loop notice a stop request while the bridge stays silent.
          if (poll(&ready, 1, 100) <= 0) continue;
          char byte;
          const ssize_t n = read(fd, &byte, 1);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break; // the bridge ended, or closed its output
          if (byte == '\n')
            lineEnded = true;
          else
            answer += byte;
        }
        close(fd);
        if (!*stop) {
          onMainThread([plugin, answer] {
            // This runs on the main thread, where the plug-in is also deleted, so the object
            // cannot go away between the lock and the call.
            if (std::shared_ptr<Plugin*> alive = plugin.lock()) {
              // Anything but exactly "Apply" cancels, including an empty answer from a bridge that
              // died early.
              if (answer == "Apply")
                (*alive)->appTerminationOK();
              else
                (*alive)->appTerminationCancel();
            }
          });
        }
        // Reap the bridge once it ends, unless the plug-in goes first.
        int status = 0;
        // waitpid gives 0 while the bridge runs, so this polls every 50 ms; an error also ends the
        // loop.
        while (!*stop && !*ended) {
          if (waitpid(pid, &status, WNOHANG) != 0)
            *ended = true;
          else
            usleep(50 * 1000);
        }
      });
}

void Plugin::stopReading() {
  if (stopReader_) *stopReader_ = true;
  if (reader_.joinable()) reader_.join();
}

// A successful edit can be reported by both the bus and the bridge; the later report stops at the
// first line. Clearing sessionActive_ allows a new begin and keeps the destructor from sending a
// hang-up.
void Plugin::appTerminationOK() {
  if (notificationHandled_) return;
  notificationHandled_ = true;
  sessionActive_ = false;
  listener_->removeFromNotifications();
  editManager_->endEditSession();
}

void Plugin::appTerminationCancel() {
  if (notificationHandled_) return;
  notificationHandled_ = true;
  sessionActive_ = false;
  listener_->removeFromNotifications();
  editManager_->cancelEditSession();
}

void Plugin::showMissingApplicationAlert() {
  const QString message = QString("Could not find %1 on your computer.").arg(kAppName);
  std::fprintf(stderr, "QVApertureEditPlugin: %s\n", message.toUtf8().constData());
  // Message boxes need a QApplication; without one the line on standard error is the whole report.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QMessageBox alert(QMessageBox::Information, "Error", message);
  alert.addButton("OK", QMessageBox::AcceptRole);
  alert.exec();
}

} // namespace aperture

// The one symbol the plug-in exports. Nothing thrown inside reaches the host.
extern "C" __attribute__((visibility("default"))) ApertureEditPlugIn*
ApertureEditPlugInCreate(PROAPIAccessing* apiManager) {
  try {
    // Ownership passes to the caller as a raw pointer, null when there is no edit manager.
    return aperture::Plugin::initWithAPIManager(apiManager).release();
  } catch (...) {
    return nullptr;
  }
}
