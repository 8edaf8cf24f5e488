/*
 * Defines the chain along which input events travel. A default handler gives pass() a pointer to
 * itself, and pass() calls the same handler on nextResponder(), so an event climbs until an
 * override takes it or the chain ends and it is dropped. An override that wants the event to
 * travel on must call the base version. The focus methods at the end are plain answers and do not
 * use the chain.
 */
#pragma once

#include "platform/appkit/Event.h"

namespace appkit {

// Something that handles input events. Each handler passes the event on to the next
// responder (a view's superview, then its window) unless a subclass overrides it.
class Responder {
public:
  virtual ~Responder() = default;

  // Null ends the chain. Overrides must not form a loop, or an event that nobody handles would
  // recurse without end.
  virtual Responder* nextResponder() const { return nullptr; }

  // A handler has to name itself here; naming another would turn the event into a different kind
  // on its way up.
  virtual void mouseDown(const Event& event) { pass(&Responder::mouseDown, event); }
  virtual void mouseDragged(const Event& event) { pass(&Responder::mouseDragged, event); }
  virtual void mouseUp(const Event& event) { pass(&Responder::mouseUp, event); }
  virtual void rightMouseDown(const Event& event) { pass(&Responder::rightMouseDown, event); }
  virtual void rightMouseDragged(const Event& event) { pass(&Responder::rightMouseDragged, event); }
  virtual void rightMouseUp(const Event& event) { pass(&Responder::rightMouseUp, event); }
  virtual void otherMouseDown(const Event& event) { pass(&Responder::otherMouseDown, event); }
  virtual void otherMouseDragged(const Event& event) { pass(&Responder::otherMouseDragged, event); }
  virtual void otherMouseUp(const Event& event) { pass(&Responder::otherMouseUp, event); }
  virtual void mouseMoved(const Event& event) { pass(&Responder::mouseMoved, event); }
  virtual void mouseEntered(const Event& event) { pass(&Responder::mouseEntered, event); }
  virtual void mouseExited(const Event& event) { pass(&Responder::mouseExited, event); }
  virtual void cursorUpdate(const Event& event) { pass(&Responder::cursorUpdate, event); }
  virtual void scrollWheel(const Event& event) { pass(&Responder::scrollWheel, event); }
  virtual void magnifyWithEvent(const Event& event) { pass(&Responder::magnifyWithEvent, event); }
  virtual void rotateWithEvent(const Event& event) { pass(&Responder::rotateWithEvent, event); }
  virtual void beginGestureWithEvent(const Event& event) {
    pass(&Responder::beginGestureWithEvent, event);
  }
  virtual void endGestureWithEvent(const Event& event) {
    pass(&Responder::endGestureWithEvent, event);
  }
  virtual void keyDown(const Event& event) { pass(&Responder::keyDown, event); }
  virtual void keyUp(const Event& event) { pass(&Responder::keyUp, event); }
  virtual void flagsChanged(const Event& event) { pass(&Responder::flagsChanged, event); }

  // Focus is refused unless a subclass opts in, while gaining and giving it up are agreed to by
  // default.
  virtual bool acceptsFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }

private:
  // Calling through a pointer to a virtual member still dispatches virtually, so the override in
  // the next responder's class runs.
  void pass(void (Responder::*handler)(const Event&), const Event& event) {
    if (Responder* next = nextResponder()) (next->*handler)(event);
  }
};

} // namespace appkit
