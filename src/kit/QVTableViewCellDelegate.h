#pragma once

namespace kit {

class QVTableViewCell;

// Receives the clicks on a preset cell's buttons. Every operation is optional.
class QVTableViewCellDelegate {
public:
  virtual ~QVTableViewCellDelegate() = default;

  virtual void deleteButtonClickInTableViewCell(QVTableViewCell& cell) { (void)cell; }
  virtual void shareButtonClickInTableViewCell(QVTableViewCell& cell) { (void)cell; }
  virtual void editButtonClickInTableViewCell(QVTableViewCell& cell) { (void)cell; }
};

} // namespace kit
