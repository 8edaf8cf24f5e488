#pragma once

#include <cstdint>

// Single-precision 3-vectors, 4 x 4 matrices, polygons ("shapes") and polygon lists
// ("outlines").

struct vec3_t {
  float x, y, z;
};

struct matr4_t {
  float m[4][4];
};

// A polygon; owns its points.
struct shape_t {
  int32_t n;
  vec3_t* p;
};

// A list of polygons; owns its shapes (and their points).
struct outline_t {
  int32_t n;
  shape_t* s;
};

// The 16 values given row by row, transposed: element (i, j) is argument 4j + i.
matr4_t init_matrix(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                    float a8, float a9, float a10, float a11, float a12, float a13, float a14,
                    float a15);
// (x, y, z, 1) as a row vector times M, first three components.
vec3_t matr4_rdot(vec3_t v, matr4_t M);
matr4_t matr4_mul(matr4_t A, matr4_t B);

vec3_t vec_xyz(float x, float y, float z);
vec3_t vec_null();
vec3_t vec_ex();
vec3_t vec_ey();
vec3_t vec_ez();
vec3_t vec_add(vec3_t a, vec3_t b);
vec3_t vec_diff(vec3_t a, vec3_t b);
vec3_t vec_scale(vec3_t a, float f);
float vec_mul(vec3_t a, vec3_t b);
vec3_t vec_cross(vec3_t a, vec3_t b);
float vec_abs(vec3_t a);
float vec_abssq(vec3_t a);
vec3_t vec_unit(vec3_t a);
bool vec_equal(vec3_t a, vec3_t b);
bool vec_nearly_equal(vec3_t a, vec3_t b, float tolerance);
float vec_angle(vec3_t a, vec3_t b);
vec3_t vec_proj(vec3_t a, vec3_t b);
vec3_t vec_ncomp(vec3_t a, vec3_t b);
// Distance of p from the line through l1 and l2.
float vec_ndist(vec3_t p, vec3_t l1, vec3_t l2);
// Where the segment a..b crosses the plane through `point` with normal `normal`
// (a when the segment runs parallel to the plane).
vec3_t vec_surf_proj(vec3_t a, vec3_t b, vec3_t point, vec3_t normal);
// Rotation about rot's direction by the angle |rot|.
vec3_t vec_rotate(vec3_t v, vec3_t rot);
void rot_ax(vec3_t* points, int32_t count, vec3_t axis, float angle);

void shape_rot_ax(shape_t* shape, vec3_t axis, float angle);
void shape_trans(shape_t* shape, vec3_t offset);
void shape_flip(shape_t* shape);
void shape_copy(shape_t* target, const shape_t* source);
void outline_copy(outline_t* target, const outline_t* source);
// Releases the points (or shapes) and leaves an empty record.
void shape_free(shape_t* shape);
void outline_free(outline_t* outline);
// Copies source into target without the points lying within 0.1 of their successor;
// answers how many were left out.
int remove_idle_points(shape_t* target, const shape_t* source);
float shape_area(const shape_t* shape);

vec3_t tri_center(vec3_t a, vec3_t b, vec3_t c);
float tri_area_xy(vec3_t a, vec3_t b, vec3_t c);
float tri_vol_xy(vec3_t a, vec3_t b, vec3_t c);
