#include "engine/PostProcess.h"

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIKernel.h"
#include "platform/foundation/Bundle.h"
#include "support/EffectHarness.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

using coreimage::CIKernelArguments;
using coreimage::Pixel;

namespace {

// The kernel of the test look: red from the first parameter, green kept, blue inverted,
// all at half coverage (premultiplied), which the path must turn opaque again.
void registerTestKernel() {
  ASSERT_TRUE(coreimage::CIKernel::registerKernel(
      "ciPathTestKernel",
      coreimage::CIKernel::PixelFunction([](int x, int y, const CIKernelArguments& args) {
        const Pixel p = args.sampler(0)->pixel(x, y);
        const float red = float(args.number(1));
        return Pixel{0.5f * red, 0.5f * p.g, 0.5f * (p.a - p.b), 0.5f};
      })));
}

// A look whose class name has a kernel resource in the tests' resource folder.
class PP_CIPathTest : public PostProcess {
public:
  std::string get_name() const override { return "CI Path Test"; }
  PostProcessParameter* param_1() override {
    if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Amount", 0, 1, 0.4);
    return m_param_1.get();
  }
};

// The same look without parameters.
class PP_CIPathBare : public PostProcess {};

// A look whose resource names no kernel known here.
class PP_CIPathUnknownKernel : public PostProcess {};

// A look with no resource at all.
class PP_CIPathNone : public PostProcess {};

class CoreImagePath : public ::testing::Test {
protected:
  void SetUp() override {
    registerTestKernel();
    foundation::Bundle::mainBundle().setResourceDirectoryForTesting(dir_.path().string());
    const char* kernel = "kernel vec4 ciPathTestKernel(sampler src, float a, float b, float c)\n"
                         "{ return vec4(a, sample(src, samplerCoord(src)).g, 0.0, 1.0); }\n";
    std::ofstream(dir_.file("PP_CIPathTest.cifilter")) << kernel;
    std::ofstream(dir_.file("PP_CIPathBare.cifilter")) << kernel;
    std::ofstream(dir_.file("PP_CIPathUnknownKernel.cifilter"))
        << "kernel vec4 noSuchKernelHere(sampler src) {}\n";
  }
  void TearDown() override { foundation::Bundle::mainBundle().setResourceDirectoryForTesting(""); }

  template <class Look> std::unique_ptr<Look> make() {
    auto look = std::make_unique<Look>();
    look->init(0);
    return look;
  }

  testsupport::TempDir dir_;
};

double numberInput(const PostProcess& look, const char* key) {
  const auto value = look.ci_filter()->valueForKey(key);
  return value.number() ? *value.number() : -1.0;
}

} // namespace

TEST_F(CoreImagePath, OnlyAResourceWithAKnownKernelSelectsThePath) {
  const auto withKernel = make<PP_CIPathTest>();
  EXPECT_EQ(withKernel->ci_filter_name(), "PP_CIPathTest");
  EXPECT_TRUE(withKernel->has_ci_process_function());
  ASSERT_TRUE(withKernel->ci_filter());
  EXPECT_EQ(withKernel->ci_filter()->name(), "PP_CIPathTest");

  std::vector<std::unique_ptr<PostProcess>> pixelLooks;
  pixelLooks.push_back(make<PP_CIPathUnknownKernel>());
  pixelLooks.push_back(make<PP_CIPathNone>());
  for (const auto& look : pixelLooks) {
    EXPECT_FALSE(look->has_ci_process_function()) << look->ci_filter_name();
    EXPECT_FALSE(look->ci_filter());
    // The pixel path: the base pixel function doubles the source.
    const auto result = harness::renderFullSize(*look, harness::patch(4, 3, 10, 20, 30));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.at(1, 1), (harness::Bytes{255, 20, 40, 60}));
  }
}

TEST_F(CoreImagePath, ParametersReachTheFilterAsNumbers) {
  const auto look = make<PP_CIPathTest>();
  look->ci_filter_set_params();
  EXPECT_DOUBLE_EQ(numberInput(*look, "inputParam1"), double(0.4f));
  EXPECT_DOUBLE_EQ(numberInput(*look, "inputParam2"), 0.0);
  EXPECT_DOUBLE_EQ(numberInput(*look, "inputParam3"), 0.0);

  const auto bare = make<PP_CIPathBare>();
  bare->ci_filter_set_params();
  for (const char* key : {"inputParam1", "inputParam2", "inputParam3"})
    EXPECT_DOUBLE_EQ(numberInput(*bare, key), 0.0) << key;
}

TEST_F(CoreImagePath, TheRunRendersTheKernelIntoAnOpaqueImage) {
  const auto look = make<PP_CIPathTest>();
  look->param_1()->setValue(0.6);
  const auto source = harness::ramp(5, 4);
  const auto sourceBytes = harness::readImage(source, {});
  const auto result = harness::renderFullSize(*look, source);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.width, 5);
  ASSERT_EQ(result.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const auto in = sourceBytes.at(x, y);
      EXPECT_EQ(result.at(x, y), (harness::Bytes{255, 153, in[2], uint8_t(255 - in[3])}))
          << x << "," << y;
    }
  // The delivered picture carries no alpha at all.
  look->prepare(source);
  look->set_preview_mode(false);
  const auto image = look->process();
  ASSERT_TRUE(image && image->CGImage());
  EXPECT_FALSE(image->CGImage()->hasAlpha());
  EXPECT_EQ(image->size(), (graphics::Size{5, 4}));
}

TEST_F(CoreImagePath, PreviewsScaleBothSidesByOneFactor) {
  harness::PreviewQuality quality(1); // 800 × 600
  const auto look = make<PP_CIPathTest>();
  struct Case {
    graphics::Size points;
    int width, height;
  };
  const std::vector<Case> cases = {
      {{3000, 2000}, 800, 533}, // limited by the width
      {{1000, 2000}, 300, 600}, // limited by the height
      {{120, 90}, 120, 90},     // small pictures keep their size
  };
  for (const Case& c : cases) {
    // A small bitmap shown at a large size in points, as an opened photo may be.
    const auto source =
        graphics::NSImage::imageWithCGImage(harness::ramp(6, 4)->CGImage(), c.points);
    const auto preview = harness::renderPreview(*look, source);
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview.width, c.width) << c.points.width << "x" << c.points.height;
    EXPECT_EQ(preview.height, c.height) << c.points.width << "x" << c.points.height;
    EXPECT_NEAR(double(preview.width) / preview.height, c.points.width / c.points.height, 0.01);
  }
}
