#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace appkit {
class View;
}

namespace retouchlet {

// The place in the extension's view that the editor's content view fills, pinned to all
// four edges. The content view stays the editor window's: when this view goes (the library
// may take its window down first) it is handed back to that window, never destroyed here.
class EditorContainerView : public QWidget {
public:
  explicit EditorContainerView(QWidget* parent = nullptr);
  ~EditorContainerView() override;

  // Takes `content` in (giving back any view placed before); `resized` runs after every
  // change of its size, so the editor can lay itself out as after a window resize.
  void embed(appkit::View* content, std::function<void()> resized);
  // Gives the content view back to the window it came from, hidden.
  void release();
  appkit::View* content() const { return content_.data(); }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void pinContent();

  QPointer<appkit::View> content_;
  QPointer<QWidget> home_;
  std::function<void()> resized_;
};

} // namespace retouchlet
