#pragma once

#include <type_traits>

// fn(std::integral_constant<int, Type>{}) for the Hue looks' turn `type`: 0 .. 6, or -1 for
// any other (no turn), so each row loop is built once per turn.
template <class Fn> void withHueType(int type, Fn fn) {
  switch (type) {
  case 0:
    return fn(std::integral_constant<int, 0>{});
  case 1:
    return fn(std::integral_constant<int, 1>{});
  case 2:
    return fn(std::integral_constant<int, 2>{});
  case 3:
    return fn(std::integral_constant<int, 3>{});
  case 4:
    return fn(std::integral_constant<int, 4>{});
  case 5:
    return fn(std::integral_constant<int, 5>{});
  case 6:
    return fn(std::integral_constant<int, 6>{});
  default:
    return fn(std::integral_constant<int, -1>{});
  }
}
