#pragma once

#include "platform/appkit/AppKitTypes.h"

#include <string>

namespace appkit {

class TrackingArea;
class View;
class Window;

enum class EventType {
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  MouseEntered = 8,
  MouseExited = 9,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  CursorUpdate = 17,
  Rotate = 18,
  BeginGesture = 19,
  EndGesture = 20,
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
  Magnify = 30
};

// Modifier keys. Command is the Ctrl key of a PC keyboard and Control its Meta (Super)
// key, so that the usual shortcuts keep their keys and control-click stays distinct.
enum ModifierFlags : unsigned {
  CapsLockKeyMask = 1u << 16,
  ShiftKeyMask = 1u << 17,
  ControlKeyMask = 1u << 18,
  OptionKeyMask = 1u << 19, // Alt
  CommandKeyMask = 1u << 20,
  NumericPadKeyMask = 1u << 21,
  FunctionKeyMask = 1u << 23,
  DeviceIndependentModifierFlagsMask = 0xffff0000u
};

enum EventPhase : unsigned {
  EventPhaseNone = 0,
  EventPhaseBegan = 1,
  EventPhaseStationary = 2,
  EventPhaseChanged = 4,
  EventPhaseEnded = 8,
  EventPhaseCancelled = 16,
  EventPhaseMayBegin = 32
};

// Characters that special keys report (as UTF-8) in `characters`.
namespace keys {
inline constexpr const char* Return = "\r";
inline constexpr const char* Escape = "\x1b";
inline constexpr const char* Tab = "\t";
inline constexpr const char* Backspace = "\x7f";
inline constexpr const char* UpArrow = "\xef\x9c\x80";       // U+F700
inline constexpr const char* DownArrow = "\xef\x9c\x81";     // U+F701
inline constexpr const char* LeftArrow = "\xef\x9c\x82";     // U+F702
inline constexpr const char* RightArrow = "\xef\x9c\x83";    // U+F703
inline constexpr const char* ForwardDelete = "\xef\x9c\xa8"; // U+F728
} // namespace keys

// One input event, with its location in the window's y-up coordinates (origin at the
// bottom-left of the content area).
class Event {
public:
  struct Data {
    EventType type = EventType::MouseMoved;
    Point locationInWindow;
    Window* window = nullptr;
    double timestamp = 0; // seconds on MainThread's clock
    unsigned modifierFlags = 0;
    int clickCount = 0;
    double pressure = 0;  // 1.0 for a pressed mouse, the pen's pressure on a tablet
    int buttonNumber = 0; // 0 left, 1 right, 2 and up other buttons
    // Wheel: deltas in lines; scrolling deltas in points when precise, else in lines.
    double deltaX = 0, deltaY = 0, deltaZ = 0;
    double scrollingDeltaX = 0, scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    bool directionInvertedFromDevice = false;
    unsigned phase = EventPhaseNone;
    unsigned momentumPhase = EventPhaseNone;
    double magnification = 0; // change of scale for this step (0.1 = 10 % larger)
    double rotation = 0;      // degrees, counter-clockwise positive
    std::string characters;
    std::string charactersIgnoringModifiers;
    unsigned short keyCode = 0;
    int qtKey = 0;
    bool isARepeat = false;
    int trackingNumber = 0;
    void* userData = nullptr;
    TrackingArea* trackingArea = nullptr;
  };

  Event() = default;
  explicit Event(Data data) : data_(std::move(data)) {}

  EventType type() const { return data_.type; }
  Point locationInWindow() const { return data_.locationInWindow; }
  Window* window() const { return data_.window; }
  double timestamp() const { return data_.timestamp; }
  unsigned modifierFlags() const { return data_.modifierFlags; }
  int clickCount() const { return data_.clickCount; }
  double pressure() const { return data_.pressure; }
  int buttonNumber() const { return data_.buttonNumber; }
  double deltaX() const { return data_.deltaX; }
  double deltaY() const { return data_.deltaY; }
  double deltaZ() const { return data_.deltaZ; }
  double scrollingDeltaX() const { return data_.scrollingDeltaX; }
  double scrollingDeltaY() const { return data_.scrollingDeltaY; }
  bool hasPreciseScrollingDeltas() const { return data_.hasPreciseScrollingDeltas; }
  bool isDirectionInvertedFromDevice() const { return data_.directionInvertedFromDevice; }
  unsigned phase() const { return data_.phase; }
  unsigned momentumPhase() const { return data_.momentumPhase; }
  double magnification() const { return data_.magnification; }
  double rotation() const { return data_.rotation; }
  const std::string& characters() const { return data_.characters; }
  const std::string& charactersIgnoringModifiers() const {
    return data_.charactersIgnoringModifiers;
  }
  unsigned short keyCode() const { return data_.keyCode; }
  int qtKey() const { return data_.qtKey; }
  bool isARepeat() const { return data_.isARepeat; }
  int trackingNumber() const { return data_.trackingNumber; }
  void* userData() const { return data_.userData; }
  TrackingArea* trackingArea() const { return data_.trackingArea; }

  // The location in `view`'s own coordinates.
  Point locationInView(const View& view) const;

  const Data& data() const { return data_; }

  // The modifier keys held now, and the mouse buttons pressed now (bit 0 left, 1 right).
  static unsigned currentModifierFlags();
  static unsigned pressedMouseButtons();

private:
  Data data_;
};

} // namespace appkit
