/*
 * Runs one libgphoto2 session per object and turns the camera's answers into plain structs,
 * strings and byte buffers. Two process-wide tables, driver abilities and ports, are loaded on
 * first use and shared by the sessions. A session opens lazily: listFiles and fetch call open
 * first, which looks the address up in those tables, and metadata and fileData reach the camera
 * through fetch. The handles that open stores live until the destructor. Errors travel as
 * sentences through an error pointer, which may be null in the public calls.
 */
#include "app/camera/GPhotoCamera.h"

#include "platform/imageio/MetadataReader.h"

#include <gphoto2/gphoto2.h>

#include <memory>

namespace app {

namespace {

// Folders deeper than this, or more files than this, are not what a camera holds.
constexpr int kMaxFolderDepth = 8;
constexpr size_t kMaxFiles = 100000;
// Files larger than this are not read whole just to show their date, make and model.
constexpr uint64_t kMaxMetadataReadSize = 64ull << 20;

std::string describe(int result) {
  return std::string("The camera reported an error: ") + gp_result_as_string(result) + ".";
}

// Loaded once: reading every camera driver's abilities takes a while.
CameraAbilitiesList* abilitiesList() {
  static CameraAbilitiesList* list = [] {
    CameraAbilitiesList* loaded = nullptr;
    gp_abilities_list_new(&loaded);
    GPContext* context = gp_context_new();
    gp_abilities_list_load(loaded, context);
    gp_context_unref(context);
    return loaded;
  }();
  return list;
}

GPPortInfoList* portList() {
  static GPPortInfoList* list = [] {
    GPPortInfoList* loaded = nullptr;
    gp_port_info_list_new(&loaded);
    gp_port_info_list_load(loaded);
    return loaded;
  }();
  return list;
}

// An unknown model gives a negative index and so an empty result; otherwise the caller gets its
// own copy of the table's entry.
std::optional<CameraAbilities> abilitiesOfModel(const std::string& model) {
  CameraAbilitiesList* list = abilitiesList();
  const int index = gp_abilities_list_lookup_model(list, model.c_str());
  CameraAbilities abilities;
  if (index < 0 || gp_abilities_list_get_abilities(list, index, &abilities) < GP_OK) return {};
  return abilities;
}

// Frees the list on each way out of a function, so early error returns need no cleanup of their
// own.
struct ListDeleter {
  void operator()(CameraList* list) const { gp_list_free(list); }
};
using ListPtr = std::unique_ptr<CameraList, ListDeleter>;

ListPtr newList() {
  CameraList* list = nullptr;
  gp_list_new(&list);
  return ListPtr(list);
}

// The root already ends in a slash and must not get a second one: "/" and "DCIM" give "/DCIM",
// while "/DCIM" and "100" give "/DCIM/100".
std::string joinFolder(const std::string& folder, const char* name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

} // namespace

std::vector<CameraAddress> GPhotoCamera::autodetect(std::string* error) {
  std::vector<CameraAddress> found;
  ListPtr list = newList();
  GPContext* context = gp_context_new();
  const int result = gp_camera_autodetect(list.get(), context);
  gp_context_unref(context);
  if (result < GP_OK) {
    if (error) *error = describe(result);
    return found;
  }
  for (int i = 0; i < gp_list_count(list.get()); ++i) {
    const char* model = nullptr;
    const char* port = nullptr;
    // Each entry carries the model as its name and the port path as its value, the two strings
    // open looks up later.
    gp_list_get_name(list.get(), i, &model);
    gp_list_get_value(list.get(), i, &port);
    if (model && port) found.push_back({model, port});
  }
  return found;
}

// Answers from the driver table alone, without a session. An unknown model gets an empty list, not
// an error.
std::vector<std::string> GPhotoCamera::capabilitiesOfModel(const std::string& model) {
  std::vector<std::string> names;
  const std::optional<CameraAbilities> abilities = abilitiesOfModel(model);
  if (!abilities) return names;
  if (abilities->operations & GP_OPERATION_CAPTURE_IMAGE)
    names.push_back("ICCameraDeviceCanTakePicture");
  if (abilities->file_operations & GP_FILE_OPERATION_DELETE)
    names.push_back("ICCameraDeviceCanDeleteOneFile");
  if (abilities->folder_operations & GP_FOLDER_OPERATION_DELETE_ALL)
    names.push_back("ICCameraDeviceCanDeleteAllFiles");
  // The clock is set through the camera's configuration, where it has one.
  if (abilities->operations & GP_OPERATION_CONFIG) names.push_back("ICCameraDeviceCanSyncClock");
  if (abilities->folder_operations & GP_FOLDER_OPERATION_PUT_FILE)
    names.push_back("ICCameraDeviceCanReceiveFile");
  // The port field is a bit mask, so one matching USB or disk kind is enough.
  if (abilities->port & (GP_PORT_USB | GP_PORT_DISK | GP_PORT_USB_DISK_DIRECT))
    names.push_back("ICDeviceCanEjectOrDisconnect");
  return names;
}

GPhotoCamera::GPhotoCamera(CameraAddress address) : address_(std::move(address)) {}

GPhotoCamera::~GPhotoCamera() {
  if (camera_) {
    // Leaving the camera still uses the context, so the context is released last. It has its own
    // check because a failed open can leave a context without a camera.
    gp_camera_exit(camera_, context_);
    gp_camera_unref(camera_);
  }
  if (context_) gp_context_unref(context_);
}

bool GPhotoCamera::open(std::string* error) {
  if (camera_) return true;
  const std::optional<CameraAbilities> abilities = abilitiesOfModel(address_.model);
  const int port = gp_port_info_list_lookup_path(portList(), address_.port.c_str());
  GPPortInfo portInfo;
  // The order of the tests matters: the port details are read only once the index is known to be
  // valid.
  if (!abilities || port < GP_OK ||
      gp_port_info_list_get_info(portList(), port, &portInfo) < GP_OK) {
    if (error) *error = "The camera \"" + address_.model + "\" is not supported on this port.";
    return false;
  }
  Camera* camera = nullptr;
  gp_camera_new(&camera);
  // A context left by an earlier failed attempt is used again instead of being replaced and
  // leaked.
  context_ = context_ ? context_ : gp_context_new();
  gp_camera_set_abilities(camera, *abilities);
  gp_camera_set_port_info(camera, portInfo);
  if (const int result = gp_camera_init(camera, context_); result < GP_OK) {
    gp_camera_unref(camera);
    if (error) *error = describe(result);
    return false;
  }
  // Stored only after a successful init, so isOpen never reports a half-opened camera and a failed
  // open can be tried again.
  camera_ = camera;
  return true;
}

// All or nothing: an error in one folder discards the entries already gathered. A listing cut
// short by the depth or count limit still counts as success.
std::optional<std::vector<CameraFileEntry>> GPhotoCamera::listFiles(std::string* error) {
  if (!open(error)) return {};
  std::vector<CameraFileEntry> files;
  // listFolder writes through its error pointer unchecked and reads it to know when to stop, so it
  // gets a local string even when the caller passed null.
  std::string failure;
  listFolder("/", 0, files, &failure);
  if (!failure.empty()) {
    if (error) *error = failure;
    return {};
  }
  return files;
}

void GPhotoCamera::listFolder(const std::string& folder, int depth,
                              std::vector<CameraFileEntry>& files, std::string* error) {
  // The root is depth 0, so folders down to depth 8 are read and one at depth 9 returns at once
  // without an error.
  if (depth > kMaxFolderDepth || files.size() >= kMaxFiles) return;
  ListPtr names = newList();
  if (const int result =
          gp_camera_folder_list_files(camera_, folder.c_str(), names.get(), context_);
      result < GP_OK) {
    *error = describe(result);
    return;
  }
  for (int i = 0; i < gp_list_count(names.get()) && files.size() < kMaxFiles; ++i) {
    const char* name = nullptr;
    gp_list_get_name(names.get(), i, &name);
    if (!name) continue;
    CameraFileEntry entry{folder, name};
    CameraFileInfo info;
    // A file whose details cannot be read is still listed, with size 0 and not locked. The fields
    // mask tells which details the driver really filled in.
    if (gp_camera_file_get_info(camera_, folder.c_str(), name, &info, context_) >= GP_OK) {
      if (info.file.fields & GP_FILE_INFO_SIZE) entry.size = info.file.size;
      if (info.file.fields & GP_FILE_INFO_PERMISSIONS)
        entry.locked = !(info.file.permissions & GP_FILE_PERM_DELETE);
    }
    files.push_back(std::move(entry));
  }
  ListPtr folders = newList();
  if (const int result =
          gp_camera_folder_list_folders(camera_, folder.c_str(), folders.get(), context_);
      result < GP_OK) {
    *error = describe(result);
    return;
  }
  // Stops at the first failing subfolder, so its message is not overwritten by a sibling's.
  for (int i = 0; i < gp_list_count(folders.get()) && error->empty(); ++i) {
    const char* name = nullptr;
    gp_list_get_name(folders.get(), i, &name);
    if (name) listFolder(joinFolder(folder, name), depth + 1, files, error);
  }
}

// Fetch errors are dropped here: a file without readable metadata still gets both keys.
foundation::Dictionary GPhotoCamera::metadata(const CameraFileEntry& file) {
  std::string ignored;
  imageio::FileMetadata read;
  if (auto block = fetch(file, GP_FILE_TYPE_EXIF, &ignored); block && !block->empty()) {
    read = imageio::MetadataReader::read({}, *block);
  } else if (file.size <= kMaxMetadataReadSize) {
    if (auto whole = fetch(file, GP_FILE_TYPE_NORMAL, &ignored))
      read = imageio::MetadataReader::read(*whole, {});
  }
  foundation::Dictionary properties;
  properties["{Exif}"] = foundation::Value(std::move(read.exif));
  properties["{TIFF}"] = foundation::Value(std::move(read.tiff));
  return properties;
}

std::optional<foundation::Data> GPhotoCamera::fileData(const CameraFileEntry& file,
                                                       std::string* error) {
  return fetch(file, GP_FILE_TYPE_NORMAL, error);
}

std::optional<foundation::Data> GPhotoCamera::fetch(const CameraFileEntry& file, int type,
                                                    std::string* error) {
  if (!open(error)) return {};
  CameraFile* cameraFile = nullptr;
  gp_file_new(&cameraFile);
  // Stays empty on failure, while a zero-length file gives a present but empty Data.
  std::optional<foundation::Data> data;
  const int result = gp_camera_file_get(camera_, file.folder.c_str(), file.name.c_str(),
                                        CameraFileType(type), cameraFile, context_);
  if (result < GP_OK) {
    if (error) *error = describe(result);
  } else {
    const char* bytes = nullptr;
    unsigned long size = 0;
    gp_file_get_data_and_size(cameraFile, &bytes, &size);
    // The bytes belong to cameraFile, so they are used before the unref below. A null pointer
    // makes the range empty whatever size says.
    data = foundation::Data(reinterpret_cast<const uint8_t*>(bytes),
                            reinterpret_cast<const uint8_t*>(bytes) + (bytes ? size : 0));
  }
  gp_file_unref(cameraFile);
  return data;
}

} // namespace app
