/*
 * Plays the photo manager's side of an edit session: it loads the plug-in library, creates its
 * object and then drives the Qt event loop while watching two counters. The plug-in gets the edit
 * manager through apiForProtocol and reports the end of a session by raising one of those
 * counters. The order is load, createPlugin, then runEditSession, which needs a live plug-in
 * object.
 */
#include "FakeApertureHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>

#include <dlfcn.h>

namespace aperturehost {

std::vector<ApertureVersionProperties>
FakeEditManager::editableVersionsOfVersions(const std::vector<std::string>& ids, bool) {
  std::vector<ApertureVersionProperties> found;
  // Results follow the order of the requested ids, and ids not in the library are left out.
  for (const std::string& id : ids)
    for (const Version& version : versions)
      if (version.id == id) {
        ApertureVersionProperties properties{{"kExportKeyUniqueID", version.id}};
        // The key is missing, not empty, for a master that is not referenced.
        if (!version.referencedMasterPath.empty())
          properties["kExportKeyReferencedMasterPath"] = version.referencedMasterPath;
        found.push_back(std::move(properties));
      }
  return found;
}

std::string FakeEditManager::pathOfEditableFileForVersion(const std::string& versionId) {
  for (const Version& version : versions)
    if (version.id == versionId) return version.editablePath;
  return {};
}

FakeApertureHost::FakeApertureHost() = default;

FakeApertureHost::~FakeApertureHost() {
  // The plug-in object's destructor lives in the library, so the object must go before dlclose
  // unmaps that code.
  plugin_.reset();
  if (library_) dlclose(library_);
}

bool FakeApertureHost::load(const std::string& pluginPath, std::string* error) {
  library_ = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    if (error) *error = dlerror();
    return false;
  }
  create_ = reinterpret_cast<ApertureEditPlugInCreator>(
      dlsym(library_, APERTURE_EDIT_PLUGIN_CREATOR_SYMBOL));
  // The library stays open here; the destructor closes it.
  if (!create_ && error) *error = "the plug-in has no creator";
  return create_ != nullptr;
}

bool FakeApertureHost::createPlugin() {
  plugin_.reset(create_ ? create_(this) : nullptr);
  return plugin_ != nullptr;
}

ApertureEditManager* FakeApertureHost::apiForProtocol(const std::string& protocolName) {
  return offersEditManager_ && protocolName == "ApertureEditManager" ? &editManager_ : nullptr;
}

FakeApertureHost::Outcome FakeApertureHost::runEditSession(double timeoutSeconds) {
  // The counters keep growing over the host's life, so a session is judged by the change. Reading
  // them before beginEditSession also catches a plug-in that ends the session inside that call.
  const int endedBefore = editManager_.ended;
  const int cancelledBefore = editManager_.cancelled;
  if (QWidget* window = plugin_->editWindow()) window->show();
  plugin_->beginEditSession();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < qint64(timeoutSeconds * 1000)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (editManager_.ended != endedBefore) return Outcome::Ended;
    if (editManager_.cancelled != cancelledBefore) return Outcome::Cancelled;
  }
  return Outcome::TimedOut;
}

void FakeApertureHost::spinFor(double seconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < qint64(seconds * 1000))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace aperturehost

namespace aperturehost {

bool FakeApertureHost::spinUntil(const std::function<bool()>& condition, double timeoutSeconds) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // timeout.
  while (!condition()) {
    if (clock.elapsed() > qint64(timeoutSeconds * 1000)) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

} // namespace aperturehost
