#include "KitArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

// Panels, dialogs and text fields: deep graphite surfaces with a fine light rim, soft
// shadows, and a warm amber accent for focus and notices.
namespace {

const Rgb kAccent = Rgb::bytes(232, 164, 62);
const Rgb kPanelTop = Rgb::grey(0.235);
const Rgb kPanelBottom = Rgb::grey(0.185);
const Rgb kRim = Rgb::grey(0.34);
const Rgb kOutline = Rgb::grey(0.05);

// Signed distance (pixels, negative inside) to a rounded rectangle of size w × h.
double roundedDistance(double px, double py, double w, double h, double radius) {
  const double qx = std::abs(px - w / 2) - (w / 2 - radius);
  const double qy = std::abs(py - h / 2) - (h / 2 - radius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Straight-alpha "over" of `top` on `under`.
Rgba over(const Rgba& top, const Rgba& under) {
  const double a = top.a + under.a * (1 - top.a);
  if (a <= 0) return {{0, 0, 0}, 0};
  const Rgb c = (top.rgb * top.a + under.rgb * (under.a * (1 - top.a))) * (1 / a);
  return {c, a};
}

struct PanelLook {
  double radius = 9;
  double shadow = 6;         // soft shadow margin around the panel
  double headerHeight = 0;   // a lighter band at the top (0: none)
  bool accentTop = false;    // amber line along the top edge
  bool openRight = false;    // the panel runs on past the right edge
  bool squareBottom = false; // no rounding at the bottom
};

// A whole panel of w × h pixels, shadow included.
Raster panel(int w, int h, const PanelLook& look) {
  Raster r(w, h);
  const double m = look.shadow;
  const double right = look.openRight ? w + look.radius * 2 : w - m;
  const double bottom = look.squareBottom ? h + look.radius * 2 : h - m;
  const double pw = right - m, ph = bottom - m;
  r.fill([&](int x, int y) {
    const double px = x + 0.5 - m, py = y + 0.5 - m;
    const double d = roundedDistance(px, py, pw, ph, look.radius);
    // Shadow falls a little lower than the panel.
    const double ds = roundedDistance(px, py - 2, pw, ph, look.radius);
    Rgba result{{0, 0, 0},
                m > 0 ? 0.55 * std::exp(-std::max(ds, 0.0) * std::max(ds, 0.0) / (m * m / 2.5))
                      : 0};
    if (ds < 0 && m > 0) result.a = 0.55;
    const double cover = clamp01(0.5 - d);
    if (cover <= 0) return result;
    // A flat face (the centre slice repeats) with a soft sheen under the top edge.
    Rgb face = mix(kPanelTop, kPanelBottom, smoothstep(0, 1, clamp01(py / 14.0)));
    if (look.headerHeight > 0 && py < look.headerHeight) {
      face = mix(Rgb::grey(0.27), Rgb::grey(0.225), py / look.headerHeight);
      if (py > look.headerHeight - 1) face = Rgb::grey(0.11);
    }
    // Outline, then a light rim just inside it, stronger on top.
    const double inside = -d;
    if (inside < 1)
      face = kOutline;
    else if (inside < 2)
      face = mix(face, kRim, py < look.radius + 2 ? 0.9 : 0.45);
    if (look.accentTop && py >= 1 && py < 3 && inside >= 1) face = mix(face, kAccent, 0.9);
    return over({face, cover}, result);
  });
  return r;
}

// Cuts a panel into corners of cw × ch, one-pixel edges and a one-pixel centre, and writes the
// pieces under the nine names (top-left, top, top-right, left, centre, right, bottom-left,
// bottom, bottom-right); an empty name skips its piece.
bool writeNineParts(const ResourceWriter& w, const Raster& whole, int cw, int ch,
                    const std::array<std::string, 9>& names) {
  const int midX = whole.width() / 2, midY = whole.height() / 2;
  const std::array<std::pair<int, int>, 3> columns = {std::pair{0, cw}, std::pair{midX, 1},
                                                      std::pair{whole.width() - cw, cw}};
  const std::array<std::pair<int, int>, 3> rows = {std::pair{0, ch}, std::pair{midY, 1},
                                                   std::pair{whole.height() - ch, ch}};
  bool ok = true;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      const std::string& name = names[size_t(row * 3 + col)];
      if (name.empty()) continue;
      const auto [x0, pw] = columns[size_t(col)];
      const auto [y0, ph] = rows[size_t(row)];
      Raster piece(pw, ph);
      piece.fill([&](int x, int y) { return whole.at(x0 + x, y0 + y); });
      ok = w.write(name + ".png", piece, true) && ok;
    }
  return ok;
}

bool writeDialogSkins(const ResourceWriter& w) {
  const int c = 18;
  const Raster dialog = panel(64, 64, PanelLook{});
  PanelLook notice;
  notice.accentTop = true;
  const Raster noticePanel = panel(64, 64, notice);
  return writeNineParts(w, dialog, c, c,
                        {"dialog_left_top", "dialog_center_top", "dialog_right_top",
                         "dialog_left_center", "dialog_center_center", "dialog_right_center",
                         "dialog_left_bottom", "dialog_center_bottom", "dialog_right_bottom"}) &&
         writeNineParts(
             w, noticePanel, c, c,
             {"not_left_top", "not_center_top", "not_right_top", "", "", "", "", "", ""});
}

bool writeAdjustmentSkins(const ResourceWriter& w) {
  PanelLook look;
  look.shadow = 0;
  look.radius = 6;
  look.openRight = true;
  look.squareBottom = false;
  look.headerHeight = 26;
  const int c = 28;
  const Raster headed = panel(64, 72, look);
  look.headerHeight = 0;
  const Raster plain = panel(64, 72, look);
  // The small top keeps the column width of the panel below it. "adj_center_bottm" is
  // the name the panel loads.
  return writeNineParts(w, headed, c, c,
                        {"adj_left_top", "adj_center_top", "", "adj_left_center",
                         "adj_center_center", "", "adj_left_bottom", "adj_center_bottm", ""}) &&
         writeNineParts(w, plain, c, 8,
                        {"adj_left_top_s", "adj_center_top_s", "", "", "", "", "", "", ""});
}

// The drawing toolbar's strip: a left rim and a flat face, the same in every row.
bool writeDrawingSkin(const ResourceWriter& w) {
  Raster left(3, 4), center(1, 4);
  left.fill([](int x, int) {
    return Rgba{x == 0 ? kOutline : x == 1 ? Rgb::grey(0.3) : Rgb::grey(0.19), 1};
  });
  center.fill([](int, int) { return Rgba{Rgb::grey(0.19), 1}; });
  return w.write("drawing_left_center.png", left, true) &&
         w.write("drawing_center_center.png", center, true);
}

// ---- small pictures ----------------------------------------------------------------------

// Coverage of a line segment of `width` at a pixel centre.
double segmentCover(double px, double py, double ax, double ay, double bx, double by,
                    double width) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double d = std::hypot(px - ax - t * dx, py - ay - t * dy);
  return clamp01(width / 2 + 0.5 - d);
}

// A round button with a cross: the dialog's close button and the search field's clear
// button.
Raster crossButton(int size, Rgb disc, Rgb cross, double discAlpha) {
  Raster r(size, size);
  const double c = size / 2.0, radius = size / 2.0 - 1, arm = size * 0.18;
  r.fill([&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    const double d = std::hypot(px - c, py - c);
    const double discCover = clamp01(radius + 0.5 - d);
    const Rgb face = mix(disc * 1.25, disc, clamp01((py - 1) / size));
    Rgba result{mix(face, kOutline, clamp01(d - radius + 1.5) * 0.6), discCover * discAlpha};
    const double crossCover =
        std::max(segmentCover(px, py, c - arm, c - arm, c + arm, c + arm, size * 0.11),
                 segmentCover(px, py, c - arm, c + arm, c + arm, c - arm, size * 0.11));
    return over({cross, crossCover}, result);
  });
  return r;
}

Raster magnifier(int size) {
  Raster r(size, size);
  const double cx = size * 0.42, cy = size * 0.42, radius = size * 0.26;
  r.fill([&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    const double ring = clamp01(1.1 - std::abs(std::hypot(px - cx, py - cy) - radius));
    const double handle =
        segmentCover(px, py, cx + radius * 0.72, cy + radius * 0.72, size * 0.84, size * 0.84, 2.2);
    return Rgba{Rgb::grey(0.62), std::max(ring, handle)};
  });
  return r;
}

// A rounded bar split into caps of `cap` pixels and a one-pixel centre.
bool writeBar(const ResourceWriter& w, const std::string& prefix, const std::string& suffix,
              int height, int cap,
              const std::function<Rgba(double px, double py, double d)>& shade) {
  const int width = cap * 2 + 9;
  Raster bar(width, height);
  bar.fill([&](int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    return shade(px, py, roundedDistance(px, py, width, height, cap - 1.0));
  });
  auto slice = [&](int x0, int pw) {
    Raster piece(pw, height);
    piece.fill([&](int x, int y) { return bar.at(x0 + x, y); });
    return piece;
  };
  return w.write(prefix + "_left" + suffix + ".png", slice(0, cap), true) &&
         w.write(prefix + "_center" + suffix + ".png", slice(width / 2, 1), true) &&
         w.write(prefix + "_right" + suffix + ".png", slice(width - cap, cap), true);
}

// Dialog push buttons: a raised graphite pill with a fine highlight along the top.
bool writeButton(const ResourceWriter& w, const std::string& suffix, int height, int cap) {
  return writeBar(w, "btn", suffix, height, cap, [height](double, double py, double d) {
    // Leave a pixel below for the light edge that sets the button off the panel.
    const double inset = d + 1;
    const double cover = clamp01(0.5 - inset);
    const double v = py / height;
    Rgb face = mix(Rgb::grey(0.36), Rgb::grey(0.23), smoothstep(0.05, 0.95, v));
    if (-inset < 1)
      face = Rgb::grey(0.07);
    else if (-inset < 2 && v < 0.5)
      face = mix(face, Rgb::grey(0.55), 0.6);
    const Rgba below{Rgb::grey(0.4), clamp01(0.5 - d) * 0.25};
    return over({face, cover}, below);
  });
}

// Text fields: a recessed dark well; the focused search field gets an amber ring.
bool writeTextField(const ResourceWriter& w, bool focused) {
  const int height = 23;
  return writeBar(w, "text", focused ? "_hl" : "", height, 7,
                  [focused](double, double py, double d) {
                    const double cover = clamp01(0.5 - d);
                    Rgb face = mix(Rgb::grey(0.085), Rgb::grey(0.125), py / height);
                    if (-d < 1)
                      face = focused ? kAccent : Rgb::grey(0.04);
                    else if (-d < 2)
                      face = focused ? mix(kAccent, face, 0.5)
                                     : (py < height / 2.0 ? Rgb::grey(0.02) : Rgb::grey(0.2));
                    return Rgba{face, cover};
                  });
}

// The title area's pattern: a dark band with a faint vertical grain.
Raster topBar() {
  Raster r(64, 22);
  r.fill([](int x, int y) {
    const double grain = 0.006 * std::sin(x * 2.3 + std::sin(x * 0.7) * 3);
    Rgb face = mix(Rgb::grey(0.24), Rgb::grey(0.17), y / 21.0) + Rgb::grey(grain);
    if (y == 0) face = Rgb::grey(0.33);
    if (y == 21) face = Rgb::grey(0.06);
    return Rgba{face, 1};
  });
  return r;
}

} // namespace

void KitArt::appendDialogArt(std::vector<ResourceJob>& jobs) {
  jobs.push_back({"dialog_*, not_*", writeDialogSkins});
  jobs.push_back({"adj_*", writeAdjustmentSkins});
  jobs.push_back({"drawing_*", writeDrawingSkin});
  jobs.push_back({"dialog_close.png", [](const ResourceWriter& w) {
                    return w.write("dialog_close.png",
                                   crossButton(27, Rgb::grey(0.3), Rgb::grey(0.85), 1.0), true);
                  }});
  jobs.push_back({"close_btn.png", [](const ResourceWriter& w) {
                    return w.write("close_btn.png",
                                   crossButton(18, Rgb::grey(0.36), Rgb::grey(0.1), 0.9), true);
                  }});
  jobs.push_back({"search_btn.png", [](const ResourceWriter& w) {
                    return w.write("search_btn.png", magnifier(19), true);
                  }});
  jobs.push_back({"btn_*", [](const ResourceWriter& w) {
                    return writeButton(w, "", 31, 10) && writeButton(w, "_big", 45, 14);
                  }});
  jobs.push_back({"text_*", [](const ResourceWriter& w) {
                    return writeTextField(w, false) && writeTextField(w, true);
                  }});
  jobs.push_back({"top_bar.png",
                  [](const ResourceWriter& w) { return w.write("top_bar.png", topBar(), true); }});
}
