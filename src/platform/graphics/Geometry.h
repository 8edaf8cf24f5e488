#pragma once

// Points, sizes and rectangles in a y-up space: the origin of a rectangle is its
// bottom-left corner, and y grows upwards.
namespace graphics {

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;

  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point origin, Size size) : origin(origin), size(size) {}
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  bool operator==(const Rect&) const = default;

  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  double width() const { return maxX() - minX(); }
  double height() const { return maxY() - minY(); }

  // The same rectangle with a non-negative size.
  Rect standardized() const;
  // No area (a zero or negative side counts as none once standardized).
  bool isEmpty() const;
  // The smallest rectangle with integer corners that contains this one.
  Rect integral() const;
  // Moved inwards by dx on the left and right and dy at the bottom and top (outwards when
  // negative).
  Rect inset(double dx, double dy) const;
  Rect offset(double dx, double dy) const;
  // The common part; an empty rectangle at the origin when the two do not overlap.
  Rect intersection(const Rect& other) const;
  // The smallest rectangle containing both; an empty one does not count.
  Rect united(const Rect& other) const;
  bool intersects(const Rect& other) const;
  // Points on the left and bottom edges are inside, those on the right and top edges not.
  bool contains(Point p) const;
  bool contains(const Rect& other) const;
};

} // namespace graphics
