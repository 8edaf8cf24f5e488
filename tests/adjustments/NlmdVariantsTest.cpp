// The non-local-means relatives: the other filters, the noise estimator with its sort,
// and the patch-vector tree.

#include "kernels/NlmdVariants.h"
#include "kernels/NLMAABBTree.h"
#include "kernels/NlmdNoiseEstimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Unlike the generator, std::normal_distribution may give different numbers with each standard
// library. Tests on this image should use tolerances or compare input with output, not expect
// fixed values.
std::vector<float> gaussianNoise(int W, int H, float level, float sigma, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  std::vector<float> image(size_t(W) * H);
  for (float& v : image)
    v = level + noise(random);
  return image;
}

} // namespace

TEST(NlmdVariants, QuickSortCarriesTheIndices) {
  std::mt19937 random(9);
  for (int n : {0, 1, 6, 7, 8, 100, 5000}) {
    std::vector<float> values(static_cast<size_t>(n));
    // Only 50 different values: at n = 5000 each occurs about a hundred times, which tests how the
    // partitioning copes with equal keys.
    for (float& v : values)
      v = float(random() % 50); // many duplicates
    const std::vector<float> original = values;
    std::vector<int> indices(static_cast<size_t>(n));
    std::iota(indices.begin(), indices.end(), 0);
    quick_sort(values.data(), indices.data(), n);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << n;
    // Distinct indices that each lead back to their value show that no element was lost or
    // doubled. The order among equal values is left open.
    EXPECT_EQ(std::set<int>(indices.begin(), indices.end()).size(), size_t(n));
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(values[size_t(i)], original[size_t(indices[size_t(i)])]);
  }
}

TEST(NlmdVariants, NoiseEstimateFindsTheNoiseOfAFlatImage) {
  const int W = 160, H = 120;
  const std::vector<float> image = gaussianNoise(W, H, 100.0f, 5.0f, 1);
  for (int equalSpans : {0, 1}) {
    float means[2], noise[2];
    ASSERT_TRUE(
        noise_estimation_algorithm(2, 15, 0.01f, equalSpans, means, noise, image.data(), W, H));
    // A flat image offers no real range of brightness to divide, so both bins must report the same
    // level and noise, with either way of forming the bins.
    for (int bin = 0; bin < 2; ++bin) {
      EXPECT_NEAR(means[bin], 100.0f, 2.0f);
      EXPECT_NEAR(noise[bin], 5.0f, 1.5f); // a low quantile times the correction
    }
  }
}

// The refusal is reported twice over, as a false result and as a message on standard output. The
// second call runs after the capture has ended; only its result is checked.
TEST(NlmdVariants, NoiseEstimateRefusesUncalibratedParameters) {
  const std::vector<float> image = gaussianNoise(40, 40, 50.0f, 2.0f, 2);
  float mean = -1, noise = -1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(noise_estimation_algorithm(1, 16, 0.01f, 0, &mean, &noise, image.data(), 40, 40));
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "ERROR :: noise_estimation_algorithm :: parameters not calibrated"),
            std::string::npos);
  EXPECT_FALSE(noise_estimation_algorithm(1, 21, 0.005f, 0, &mean, &noise, image.data(), 10, 10));
}

// Two rows of three pixels. The first value is (10 - 4) / 1.414, about 4.24; the last column has
// no right neighbour and gives 0. The difference of two independent values with equal noise is
// noisier by the root of 2, so the division brings it back to the noise level of the image.
TEST(NlmdVariants, DerivativeIsTheScaledDifferenceToTheRight) {
  const float image[] = {10, 4, 1, 7, 7, 7};
  float derivative[6];
  noise_estimate_compute_derivative(image, derivative, 3, 2);
  EXPECT_FLOAT_EQ(derivative[0], 6.0f / 1.4142135f);
  EXPECT_FLOAT_EQ(derivative[1], 3.0f / 1.4142135f);
  EXPECT_FLOAT_EQ(derivative[2], 0.0f);
  EXPECT_FLOAT_EQ(derivative[3], 0.0f);
}

// At noise level 0 each output must equal its input exactly. On a flat image the same holds at any
// noise level, as an average of equal values changes nothing.
TEST(NlmdVariants, ColourFiltersKeepFlatImagesAndPassThroughAtSigmaZero) {
  const int W = 24, H = 18;
  std::vector<float> flat(size_t(W) * H, 90.0f);
  const std::vector<float> noisy = gaussianNoise(W, H, 90.0f, 10.0f, 3);
  std::vector<float> r(flat.size()), g(flat.size()), b(flat.size());
  nlmeans_sliding_window(1, 3, nullptr, 0, 1.5f, 10, 10, 10, flat.data(), flat.data(), flat.data(),
                         r.data(), g.data(), b.data(), W, H);
  EXPECT_EQ(r, flat);
  nlmeans_org(1, 4, 2, nullptr, 0, 1.5f, 0, 0, 0, noisy.data(), noisy.data(), noisy.data(),
              r.data(), g.data(), b.data(), W, H);
  EXPECT_EQ(b, noisy);

  std::vector<uint8_t> bytes(flat.size()), out(flat.size());
  std::mt19937 random(4);
  for (auto& v : bytes)
    v = uint8_t(random());
  testing::internal::CaptureStdout();
  // All three outputs share one buffer, which works here because the three inputs are the same
  // plane and so give the same bytes.
  nlmeans_int(1, 3, 1.5f, 0, 0, 0, bytes.data(), bytes.data(), bytes.data(), out.data(), out.data(),
              out.data(), W, H);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, bytes);
  EXPECT_NE(printed.find("all_n: "), std::string::npos);
  // At noise level 0 no neighbour may contribute, so the printed count of those used is 0.
  EXPECT_NE(printed.find("use_n: 0\n"), std::string::npos);
}

TEST(NlmdVariants, IntegerFilterSmoothsNoise) {
  const int W = 32, H = 32;
  std::vector<uint8_t> in(size_t(W) * H), out(in.size());
  std::mt19937 random(5);
  for (auto& v : in)
    v = uint8_t(100 + int(random() % 11) - 5);
  testing::internal::CaptureStdout();
  nlmeans_int(1, 3, 1.5f, 4, 4, 4, in.data(), in.data(), in.data(), out.data(), out.data(),
              out.data(), W, H);
  testing::internal::GetCapturedStdout();
  // The distance from the darkest to the brightest pixel, at most 10 in the input, whose values
  // lie between 95 and 105.
  auto range = [](const std::vector<uint8_t>& v) {
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return int(*hi) - int(*lo);
  };
  EXPECT_LT(range(out), range(in));
}

TEST(NlmdVariants, SinglePlaneFilterBlendsWithItsInput) {
  const int W = 20, H = 16;
  const std::vector<float> noisy = gaussianNoise(W, H, 60.0f, 4.0f, 6);
  std::vector<float> out(noisy.size());
  nlmeans(1, 3, 0, nullptr, 0, 1.5f, 0.0f, noisy.data(), out.data(), W, H);
  // At noise level 0 the filtered value is the input itself, so the blend of 85 and 15 percent
  // must give the input back, up to rounding.
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_FLOAT_EQ(out[i], 0.85f * noisy[i] + 0.15f * noisy[i]);

  const float kernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  for (int aggregate : {0, 1}) {
    nlmeans(1, 3, aggregate, kernel, 3, 1.5f, 4.0f, noisy.data(), out.data(), W, H);
    double before = 0, after = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      // Squared error against the true level of 60 rather than the image's own mean, so a shift in
      // brightness counts as an error too. Half the squared error means noise lower by a factor of
      // at least 1.41.
      before += (noisy[i] - 60.0) * (noisy[i] - 60.0);
      after += (out[i] - 60.0) * (out[i] - 60.0);
    }
    EXPECT_LT(after, before / 2) << aggregate;
  }
}

TEST(NlmdVariants, TreeSplitsUntilLeavesAreSmallOrFlat) {
  const int W = 40, H = 30;
  // The node count is shared by all trees, so the test works with differences from this value.
  const int before = NLMAABBTreeNode::nodesAll();
  {
    std::vector<float> r(size_t(W) * H), g(r.size()), b(r.size());
    std::mt19937 random(7);
    for (size_t i = 0; i < r.size(); ++i) {
      r[i] = float(random() % 256);
      g[i] = float(random() % 256);
      b[i] = float(i % 2 ? 255 : 0);
    }
    NLMAABBTree tree(r.data(), g.data(), b.data(), W, H, 1);
    // A patch of radius 1 has 9 pixels; without the centre, 8 dimensions remain.
    EXPECT_EQ(tree.dimensions(), 8);
    // Positions outside the image read as 0, which lets patches at the border have a full set of
    // values.
    EXPECT_FLOAT_EQ(tree.get_data_value(-1, 0), 0.0f);
    EXPECT_FLOAT_EQ(tree.get_data_value(1, 0), (r[1] + g[1] + b[1]) * 0.33333334f);
    tree.build();
    size_t pixels = 0;
    std::vector<float> point(8);
    // Each leaf must be small, and its box must enclose the patch vector of every pixel it holds.
    // Random colours keep the patches apart, so the size limit of 100 applies rather than the
    // exception for flat leaves.
    for (const NLMAABBTreeNode* leaf : tree.leaves()) {
      pixels += leaf->pixels().size();
      EXPECT_LE(leaf->pixels().size(), 100u);
      for (const auto& [x, y] : leaf->pixels()) {
        tree.get_point(x, y, point.data());
        for (int d = 0; d < 8; ++d)
          ASSERT_TRUE(point[size_t(d)] >= leaf->minimum()[size_t(d)] &&
                      point[size_t(d)] <= leaf->maximum()[size_t(d)]);
      }
    }
    EXPECT_EQ(pixels, size_t(W) * H);
    // A node that was split passes its pixels on to its children.
    EXPECT_TRUE(tree.root()->pixels().empty());
    tree.build(); // rebuilding discards the old nodes
    // A tree in which each inner node has two children has 2L - 1 nodes for L leaves, so 16 leaves
    // make 31. Nodes left over from the first build would raise the count.
    EXPECT_EQ(NLMAABBTreeNode::nodesAll() - before, int(2 * tree.leaves().size() - 1));

    // Patches of one pixel have no dimension to split along: one leaf holds every pixel.
    NLMAABBTree pointTree(r.data(), g.data(), b.data(), W, H, 0);
    pointTree.build();
    ASSERT_EQ(pointTree.leaves().size(), 1u);
    EXPECT_EQ(pointTree.leaves()[0]->pixels().size(), size_t(W) * H);
  }
  // Both trees ended with the inner scope, so the count must be back where it began.
  EXPECT_EQ(NLMAABBTreeNode::nodesAll(), before);
}
