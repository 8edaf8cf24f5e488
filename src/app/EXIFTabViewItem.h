#pragma once

#include <string>

class QTableWidget;
class QWidget;

namespace app {

// One tab of the EXIF panel: a property group's name and the table that lists it.
// The page widget belongs to the tab view once the tab is added.
class EXIFTabViewItem {
public:
  explicit EXIFTabViewItem(std::string identifier);

  const std::string& identifier() const { return identifier_; }
  const std::string& label() const { return label_; }
  void setLabel(const std::string& label) { label_ = label; }
  const std::string& key() const { return key_; }
  void setKey(const std::string& key) { key_ = key; }

  QWidget* view() const { return view_; }
  void setView(QWidget* view) { view_ = view; }
  QTableWidget* tableView() const { return tableView_; }
  void setTableView(QTableWidget* tableView) { tableView_ = tableView; }

private:
  std::string identifier_;
  std::string label_;
  std::string key_;
  QWidget* view_ = nullptr;
  QTableWidget* tableView_ = nullptr;
};

} // namespace app
