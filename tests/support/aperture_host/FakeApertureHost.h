#pragma once

#include "platform/hosts/ApertureEditInterface.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace aperturehost {

// A version in the fake library: its editable file and, for a referenced master, where the
// master lives.
struct Version {
  std::string id;
  std::string editablePath;
  std::string referencedMasterPath;
};

class FakeEditManager : public ApertureEditManager {
public:
  std::vector<Version> versions;
  std::vector<std::string> selected;
  int ended = 0;
  int cancelled = 0;

  std::vector<std::string> selectedVersionIds() override { return selected; }
  std::vector<ApertureVersionProperties>
  editableVersionsOfVersions(const std::vector<std::string>& ids, bool stackWithOriginal) override;
  std::string pathOfEditableFileForVersion(const std::string& versionId) override;
  void endEditSession() override { ++ended; }
  void cancelEditSession() override { ++cancelled; }
};

// Loads the edit plug-in with dlopen and runs edit sessions as the photo manager does: asks
// for the waiting window, begins the session, and waits (running the event loop) until the
// plug-in ends or cancels it.
class FakeApertureHost : public PROAPIAccessing {
public:
  enum class Outcome { Ended, Cancelled, TimedOut };

  FakeApertureHost();
  ~FakeApertureHost() override;

  bool load(const std::string& pluginPath, std::string* error);
  // Creates the plug-in's principal object; false when it refuses (no edit manager offered).
  bool createPlugin();
  ApertureEditPlugIn* plugin() const { return plugin_.get(); }
  // The host deletes the plug-in's object, as when it quits mid-edit.
  void deletePlugin() { plugin_.reset(); }
  FakeEditManager& editManager() { return editManager_; }
  void setOffersEditManager(bool offers) { offersEditManager_ = offers; }

  Outcome runEditSession(double timeoutSeconds);
  // Keeps the event loop running for a while, so late events can arrive.
  static void spinFor(double seconds);
  // Runs the event loop until `condition` holds; false when it did not within the time.
  static bool spinUntil(const std::function<bool()>& condition, double timeoutSeconds);

  ApertureEditManager* apiForProtocol(const std::string& protocolName) override;

private:
  void* library_ = nullptr;
  ApertureEditPlugInCreator create_ = nullptr;
  std::unique_ptr<ApertureEditPlugIn> plugin_;
  FakeEditManager editManager_;
  bool offersEditManager_ = true;
};

} // namespace aperturehost
