// The photo manager's edit plug-in interface, as far as our edit plug-in uses it: the API
// manager that hands out the edit manager, the edit manager's calls, and the plug-in
// protocol the host drives. The host loads the plug-in and creates its principal object
// through the one C entry below.
#pragma once

#include <map>
#include <string>
#include <vector>

class QWidget;

// A version's description as the edit manager gives it: "kExportKeyUniqueID" and, for a
// version whose master lives outside the library, "kExportKeyReferencedMasterPath".
using ApertureVersionProperties = std::map<std::string, std::string>;

class ApertureEditManager {
public:
  virtual ~ApertureEditManager() = default;
  virtual std::vector<std::string> selectedVersionIds() = 0;
  virtual std::vector<ApertureVersionProperties>
  editableVersionsOfVersions(const std::vector<std::string>& versionIds,
                             bool stackWithOriginal) = 0;
  virtual std::string pathOfEditableFileForVersion(const std::string& versionId) = 0;
  // The plug-in is done: keep the edit, or throw it away.
  virtual void endEditSession() = 0;
  virtual void cancelEditSession() = 0;
};

// Hands out the host's interfaces by protocol name ("ApertureEditManager").
class PROAPIAccessing {
public:
  virtual ~PROAPIAccessing() = default;
  virtual ApertureEditManager* apiForProtocol(const std::string& protocolName) = 0;
};

class ApertureEditPlugIn {
public:
  virtual ~ApertureEditPlugIn() = default;
  // The window the host shows while the edit runs; owned by the plug-in.
  virtual QWidget* editWindow() = 0;
  virtual void beginEditSession() = 0;
  virtual void editManagerDidImportImageAtPath(const std::string& path,
                                               const std::string& versionUniqueId) {}
  virtual void editManagerDidNotImportImageAtPath(const std::string& path,
                                                  const std::string& error) {}
};

// The entry a host looks up in the plug-in: the principal object, or nullptr when the host
// offers no edit manager. The host deletes the object.
extern "C" {
typedef ApertureEditPlugIn* (*ApertureEditPlugInCreator)(PROAPIAccessing* apiManager);
}
#define APERTURE_EDIT_PLUGIN_CREATOR_SYMBOL "ApertureEditPlugInCreate"
