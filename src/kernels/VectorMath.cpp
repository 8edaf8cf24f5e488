/*
 * Supplies vector, matrix and rotation arithmetic on values, and editing and measuring of polygons
 * that own their point arrays. Matrices act on row vectors, so the translation sits in m[3]. The
 * copying functions read and may free what the target already holds, so a target must be a valid
 * record, empty or filled, before the call. Areas and volumes are signed by the winding of the
 * points in x and y.
 */
#include "kernels/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Compared as a double: 1e-50 is below the smallest positive float and would become 0. In effect
// only a length of exactly 0 falls under it.
constexpr double kTinyLength = 1e-50;

vec3_t normalisedOrZero(vec3_t a) {
  const float length = vec_abs(a);
  if (double(length) <= kTinyLength) return vec_null();
  return vec_scale(a, 1.0f / length);
}

// Keeps the array when the count already matches; otherwise the old points are lost and the new
// ones uninitialised, so callers overwrite them all.
void resizePoints(shape_t* shape, int32_t count) {
  if (shape->n == count && (shape->p != nullptr || count == 0)) return;
  delete[] shape->p;
  shape->p = count > 0 ? new vec3_t[count] : nullptr;
  shape->n = count;
}

// Tests each axis by itself and strictly: a difference of 0.09 on all three passes 0.1 although
// its length is about 0.156, and tolerance 0 rejects even equal vectors.
bool nearlyEqualWithin(vec3_t a, vec3_t b, float tolerance) {
  return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
         std::fabs(a.z - b.z) < tolerance;
}

} // namespace

matr4_t init_matrix(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                    float a8, float a9, float a10, float a11, float a12, float a13, float a14,
                    float a15) {
  const float a[16] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
  matr4_t M;
  // Arguments a3, a7 and a11, the last column as written, land in m[3][0..2], where matr4_rdot
  // adds them as the translation.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      M.m[i][j] = a[4 * j + i];
  return M;
}

// The fourth component is dropped without a division, so projective matrices are not handled.
vec3_t matr4_rdot(vec3_t v, matr4_t M) {
  float out[3];
  for (int k = 0; k < 3; ++k)
    out[k] = v.x * M.m[0][k] + v.y * M.m[1][k] + v.z * M.m[2][k] + M.m[3][k];
  return {out[0], out[1], out[2]};
}

// For row vectors the product A B applies A first, then B.
matr4_t matr4_mul(matr4_t A, matr4_t B) {
  matr4_t C;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k)
        sum += A.m[i][k] * B.m[k][j];
      C.m[i][j] = sum;
    }
  }
  return C;
}

vec3_t vec_xyz(float x, float y, float z) {
  return {x, y, z};
}
vec3_t vec_null() {
  return {0, 0, 0};
}
vec3_t vec_ex() {
  return {1, 0, 0};
}
vec3_t vec_ey() {
  return {0, 1, 0};
}
vec3_t vec_ez() {
  return {0, 0, 1};
}
vec3_t vec_add(vec3_t a, vec3_t b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec3_t vec_diff(vec3_t a, vec3_t b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3_t vec_scale(vec3_t a, float f) {
  return {a.x * f, a.y * f, a.z * f};
}
float vec_mul(vec3_t a, vec3_t b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Right-handed: x cross y gives z.
vec3_t vec_cross(vec3_t a, vec3_t b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float vec_abs(vec3_t a) {
  return std::sqrt(vec_abssq(a));
}
float vec_abssq(vec3_t a) {
  return vec_mul(a, a);
}

vec3_t vec_unit(vec3_t a) {
  const float length = vec_abs(a);
  // The negated test returns the zero vector for a NaN length as well as for 0.
  if (!(length > 0.0f)) return vec_null();
  return vec_scale(a, 1.0f / length);
}

bool vec_equal(vec3_t a, vec3_t b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool vec_nearly_equal(vec3_t a, vec3_t b, float tolerance) {
  return nearlyEqualWithin(a, b, tolerance);
}

// Radians from 0 to pi. A zero vector gives cosine 0 and so pi / 2.
float vec_angle(vec3_t a, vec3_t b) {
  // Rounding can push the cosine of parallel vectors just past 1; acos would say NaN.
  const float cosine = vec_mul(normalisedOrZero(a), normalisedOrZero(b));
  return std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

// (3, 4, 0) on (2, 0, 0) has ab = 6 and bb = 4, giving (3, 0, 0); vec_ncomp then leaves (0, 4, 0).
// For a zero b the answer is a itself, which makes vec_ncomp zero.
vec3_t vec_proj(vec3_t a, vec3_t b) {
  const float bb = vec_mul(b, b);
  if (!(bb > 0.0f)) return a;
  const float ab = vec_mul(a, b);
  return {b.x * ab / bb, b.y * ab / bb, b.z * ab / bb};
}

vec3_t vec_ncomp(vec3_t a, vec3_t b) {
  return vec_diff(a, vec_proj(a, b));
}

float vec_ndist(vec3_t p, vec3_t l1, vec3_t l2) {
  return vec_abs(vec_ncomp(vec_diff(p, l1), vec_diff(l2, l1)));
}

vec3_t vec_surf_proj(vec3_t a, vec3_t b, vec3_t point, vec3_t normal) {
  // da and db are signed distances times the normal's length. That factor cancels in t, so the
  // normal need not be a unit vector.
  const float da = vec_mul(vec_diff(a, point), normal);
  const float db = vec_mul(vec_diff(b, point), normal);
  if (da == db) return a;
  // da = 1 and db = -3 give t = 0.25. t is not limited to 0..1: with both ends on one side the
  // crossing lies on the extended line.
  const float t = da / (da - db);
  return vec_add(a, vec_scale(vec_diff(b, a), t));
}

vec3_t vec_rotate(vec3_t v, vec3_t rot) {
  const float angle = vec_abs(rot);
  if (double(angle) <= kTinyLength) return v;
  // v is this function's own copy, so rotating it in place leaves the caller's vector alone.
  rot_ax(&v, 1, rot, angle);
  return v;
}

// Rotates in place, in radians and right-handed: x about z by pi / 2 becomes y. A zero axis leaves
// the points unchanged.
void rot_ax(vec3_t* points, int32_t count, vec3_t axis, float angle) {
  if (angle == 0.0f || points == nullptr) return;
  const vec3_t n = vec_unit(axis);
  if (vec_equal(n, vec_null())) return;
  // Orthonormal frame (u, w, n) from the coordinate axis the rotation axis leans on least.
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  // An axis parallel to n would make the cross product, and with it the frame, zero; the least
  // aligned one cannot be parallel.
  const vec3_t helper = (ax <= ay && ax <= az) ? vec_ex() : (ay <= az ? vec_ey() : vec_ez());
  const vec3_t u = vec_unit(vec_cross(n, helper));
  const vec3_t w = vec_cross(n, u);
  const float c = std::cos(angle), s = std::sin(angle);
  for (int32_t i = 0; i < count; ++i) {
    const vec3_t p = points[i];
    const float pn = vec_mul(p, n), pu = vec_mul(p, u), pw = vec_mul(p, w);
    // Only the components across the axis turn; pn is put back unchanged.
    const float ru = pu * c - pw * s;
    const float rw = pu * s + pw * c;
    points[i] = vec_add(vec_scale(n, pn), vec_add(vec_scale(u, ru), vec_scale(w, rw)));
  }
}

void shape_rot_ax(shape_t* shape, vec3_t axis, float angle) {
  rot_ax(shape->p, shape->n, axis, angle);
}

void shape_trans(shape_t* shape, vec3_t offset) {
  for (int32_t i = 0; i < shape->n; ++i)
    shape->p[i] = vec_add(shape->p[i], offset);
}

// Reversing the order flips the winding and so the sign of shape_area.
void shape_flip(shape_t* shape) {
  if (shape->n > 1) std::reverse(shape->p, shape->p + shape->n);
}

void shape_copy(shape_t* target, const shape_t* source) {
  // Copying onto itself is a no-op; other records must not share one point array, since resizing
  // may free it.
  if (target == source) return;
  resizePoints(target, std::max(source->n, 0));
  std::copy(source->p, source->p + target->n, target->p);
}

void outline_copy(outline_t* target, const outline_t* source) {
  if (target == source) return;
  const int32_t count = std::max(source->n, 0);
  if (target->n != count) {
    outline_free(target);
    // The trailing () zeroes the new shapes, so shape_copy finds empty records instead of stray
    // pointers.
    target->s = count > 0 ? new shape_t[count]() : nullptr;
    target->n = count;
  }
  for (int32_t i = 0; i < count; ++i)
    shape_copy(&target->s[i], &source->s[i]);
}

// Resetting the fields makes a second call harmless.
void shape_free(shape_t* shape) {
  delete[] shape->p;
  shape->p = nullptr;
  shape->n = 0;
}

void outline_free(outline_t* outline) {
  // The points must go before the array that holds their pointers.
  for (int32_t i = 0; i < outline->n; ++i)
    shape_free(&outline->s[i]);
  delete[] outline->s;
  outline->s = nullptr;
  outline->n = 0;
}

// Each point is compared with its successor in source, the last with the first, so of a tight run
// only the final point stays. A single point is its own successor and is removed. Collecting into
// `kept` first lets target and source be the same shape.
int remove_idle_points(shape_t* target, const shape_t* source) {
  const int32_t n = std::max(source->n, 0);
  shape_t kept{0, n > 0 ? new vec3_t[n] : nullptr};
  int removed = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (nearlyEqualWithin(source->p[i], source->p[(i + 1) % n], 0.1f)) {
      std::fprintf(stderr, "removed point #%d\n", i);
      ++removed;
      continue;
    }
    kept.p[kept.n++] = source->p[i];
  }
  shape_copy(target, &kept);
  shape_free(&kept);
  return removed;
}

// Sums trapezoids between each side and the x axis, ignoring z. The unit square (0,0), (1,0),
// (1,1), (0,1) gives 1, and -1 in reverse order; an empty shape gives 0.
float shape_area(const shape_t* shape) {
  double sum = 0.0;
  for (int32_t i = 0; i < shape->n; ++i) {
    const vec3_t& a = shape->p[i];
    const vec3_t& b = shape->p[(i + 1) % shape->n];
    sum += (double(a.y) + b.y) * (double(a.x) - b.x);
  }
  return static_cast<float>(sum / 2.0);
}

// Centroid in x and y; z is set to 0, not averaged.
vec3_t tri_center(vec3_t a, vec3_t b, vec3_t c) {
  return {(a.x + b.x + c.x) / 3.0f, (a.y + b.y + c.y) / 3.0f, 0.0f};
}

// Same sign rule as shape_area: (0,0), (2,0), (0,2) gives 2.
float tri_area_xy(vec3_t a, vec3_t b, vec3_t c) {
  return ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0f;
}

// Signed volume between the triangle and the plane z = 0, as area times mean height: area 2 with
// heights 1, 2, 3 gives 4.
float tri_vol_xy(vec3_t a, vec3_t b, vec3_t c) {
  return tri_area_xy(a, b, c) * (a.z + b.z + c.z) / 3.0f;
}
