#pragma once

#include "platform/hosts/ApertureEditInterface.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace aperture {

class ApertureNotificationListener;
class QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65;

// The photo manager's edit plug-in: hands the selected version's editable file to the
// application through the launcher bridge beside the plug-in, and ends the host's edit on the
// first of: the bridge's one-line answer ("Apply" keeps the edit), the application's
// "app_termination_ok" or "app_termination_cancel" on the session bus (from the program this
// session started only), or a failed launch. Deleted mid-edit (the host quits), it tells the
// program, through the bridge, that the edit is over. Main thread only; the bridge's answer
// is read on a thread of its own.
class QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65 : public ApertureEditPlugIn {
public:
  static constexpr const char* kAppName = "Lumiscope PB";
  static constexpr const char* kBridgeName = "QVLauncherBridge";
  static constexpr int kLaunchDelayMs = 500;

  // nullptr when the host gives no edit manager.
  static std::unique_ptr<QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65>
  initWithAPIManager(PROAPIAccessing* apiManager);
  ~QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65() override;

  QWidget* editWindow() override;
  void beginEditSession() override;

  void launchApplication();
  void appTerminationOK();
  void appTerminationCancel();

  // Where the application is, or "" when it is not installed.
  static std::string applicationURL();
  // The bridge beside this plug-in's own file, or "" when it is missing.
  static std::string bridgePath();
  // The bridge's arguments for what the edit manager has selected.
  std::vector<std::string> bridgeArguments(const std::string& application) const;

private:
  QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65(PROAPIAccessing* apiManager,
                                                        ApertureEditManager* editManager);
  bool startBridge(const std::string& bridge, const std::vector<std::string>& arguments);
  void readAnswer(int fd, pid_t pid);
  void tellProgramTheEditIsOver();
  static std::string newSessionToken();
  void stopReading();
  void showMissingApplicationAlert();

  PROAPIAccessing* apiManager_;
  ApertureEditManager* editManager_;
  std::unique_ptr<QVWaitingWindowController_0C599CF8A79645C4B5A94E36B027EE65> waitingController_;
  std::unique_ptr<ApertureNotificationListener> listener_;
  bool notificationHandled_ = false;
  // From beginEditSession until the edit is ended or cancelled.
  bool sessionActive_ = false;
  // Answers posted to the main thread check this before touching the plug-in.
  std::shared_ptr<QVApertureEditPlugin_0C599CF8A79645C4B5A94E36B027EE65*> self_;
  std::string sessionToken_;
  // The bridge of the running session, until it has ended and been reaped.
  pid_t bridgePid_ = 0;
  std::shared_ptr<std::atomic<bool>> bridgeEnded_;
  std::shared_ptr<std::atomic<bool>> stopReader_;
  std::thread reader_;
};

} // namespace aperture
