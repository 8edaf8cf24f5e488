#pragma once

#include "app/camera/CameraDeviceBrowserDelegate.h"
#include "app/camera/CameraDeviceDelegate.h"
#include "kit/QVWindowControllerDelegate.h"
#include "platform/appkit/WindowController.h"
#include "platform/appkit/WindowDelegate.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;

namespace app {

class CameraDevice;
class CameraDeviceBrowser;
struct CameraItem;

// The camera import window: the connected cameras on the left, the chosen camera's pictures
// with their date, make and model on the right, and Import. The pictures chosen are
// downloaded into a private folder; the first one downloaded is handed to the delegate to
// open and the window closes. Device errors show in a sheet and leave the window open.
class QVCameraBrowserWindowController : public appkit::WindowController,
                                        public appkit::WindowDelegate,
                                        public CameraDeviceBrowserDelegate,
                                        public CameraDeviceDelegate {
public:
  QVCameraBrowserWindowController();
  ~QVCameraBrowserWindowController() override;

  kit::QVWindowControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(kit::QVWindowControllerDelegate* delegate) { delegate_ = delegate; }

  // Starts following the connected cameras; closing the window stops it.
  void beginBrowsing();

  const std::vector<CameraDevice*>& cameras() const { return cameras_; }
  CameraDevice* selectedCamera() const;
  // The chosen camera's pictures selected in the content table, in table order.
  std::vector<const CameraItem*> selectedItems() const;
  bool canDownload() const;
  bool canDelete() const;

  void openCamera();
  void importButtonClick();
  void cameraContentTableViewDoubleClick();

  QTableWidget* camerasTableView() const { return camerasTable_; }
  QTableWidget* cameraContentTableView() const { return contentTable_; }
  QPushButton* importButton() const { return importButton_; }
  QMessageBox* currentAlert() const { return alert_; }

  bool windowShouldClose(appkit::Window& window) override { return true; }
  void windowWillClose(appkit::Window& window) override;

  void deviceBrowserDidAddDevice(CameraDeviceBrowser& browser, CameraDevice& device,
                                 bool moreComing) override;
  void deviceBrowserDidRemoveDevice(CameraDeviceBrowser& browser, CameraDevice& device,
                                    bool moreGoing) override;
  void deviceDidEncounterError(CameraDevice& device, const std::string& message) override;
  void cameraDeviceDidChangeContents(CameraDevice& device) override;

protected:
  std::unique_ptr<appkit::Window> loadWindow() override;
  void windowDidLoad() override;

private:
  void reloadCameras();
  void reloadContents();
  void validateButtons();
  void downloadFiles(const std::vector<const CameraItem*>& items);
  void didDownloadFile(const std::string& path, const std::string& error);
  void showAlert(const std::string& message);

  kit::QVWindowControllerDelegate* delegate_ = nullptr;
  std::unique_ptr<CameraDeviceBrowser> deviceBrowser_;
  std::vector<CameraDevice*> cameras_;
  CameraDevice* shownCamera_ = nullptr;
  QTableWidget* camerasTable_ = nullptr;
  QTableWidget* contentTable_ = nullptr;
  QPushButton* importButton_ = nullptr;
  QPointer<QMessageBox> alert_;
  // Downloads of the current Import: each file written opens; the window closes once.
  bool closedAfterDownload_ = false;
  bool errorShownForDownload_ = false;
};

} // namespace app
