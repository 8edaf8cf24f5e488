/*
 * Checks that pixel functions registered under a name are found again through kernel source text,
 * given as a string or read from a bundle resource. The text only selects: the pixels come from
 * the registered C++ function, whatever body the declaration has. The last test follows the whole
 * path, in which a resource file names a kernel, a registered filter loads it while being
 * constructed, and a render runs it. Registrations and the main bundle's resource folder outlive a
 * single test, so the fixture sets the folder before each of its tests and resets it afterwards.
 */
#include "CoreImageFixtures.h"

#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIKernel.h"
#include "platform/foundation/Bundle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace coreimage;
using namespace coreimage_test;
using graphics::Rect;

namespace {

// Scales the colour by a parameter, as effect kernels take a sampler and numbers.
Pixel scaleColour(int x, int y, const CIKernelArguments& args) {
  // The indices follow the argument list given to applyWithExtent: 0 is the image, 1 the number.
  // Alpha passes through unscaled.
  const Pixel p = args.sampler(0)->pixel(x, y);
  const float k = float(args.number(1));
  return {p.r * k, p.g * k, p.b * k, p.a};
}

// Runs once for each test that needs the kernels, so registering the same name again in one
// process has to succeed. A failed ASSERT_TRUE returns from this helper only; the calling test
// carries on.
void registerTestKernels() {
  ASSERT_TRUE(CIKernel::registerKernel("registryTestScale", CIKernel::PixelFunction(scaleColour)));
  ASSERT_TRUE(CIKernel::registerKernel(
      "registryTestWhite", CIKernel::PixelFunction([](int, int, const CIKernelArguments&) {
        return Pixel{1, 1, 1, 1};
      })));
}

// Keeps the order of the kernels, so comparing the result also checks the order of the
// declarations.
std::vector<std::string> namesOf(const std::vector<CIKernelRef>& kernels) {
  std::vector<std::string> names;
  for (const auto& k : kernels)
    names.push_back(k->name());
  return names;
}

// A filter whose kernel comes from the bundle resource named after it.
class ResourceKernelFilter : public CIFilter {
public:
  // The resource is read here and not at render time, so its file must exist before the filter is
  // made. Only the first kernel in the file is used; with none, kernel_ stays null.
  explicit ResourceKernelFilter(const std::string& name) : CIFilter(name) {
    addInput("inputImage", CIValue::Kind::Image);
    addInput("inputParam1", CIValue::Kind::Number, 0.5);
    const auto kernels = CIKernel::kernelsWithResourceNamed(name);
    if (!kernels.empty()) kernel_ = kernels.front();
  }
  CIImageRef outputImage() const override {
    const CIImageRef image = imageInput("inputImage");
    // A missing image or kernel gives a null result instead of an empty image.
    if (!image || !kernel_) return nullptr;
    return kernel_->applyWithExtent(image->extent(), {image, numberInput("inputParam1")});
  }

private:
  CIKernelRef kernel_;
};

// Points the main bundle at a temporary resource folder for one test.
class BundleResources : public ::testing::Test {
protected:
  void SetUp() override {
    registerTestKernels();
    foundation::Bundle::mainBundle().setResourceDirectoryForTesting(dir_.path().string());
  }
  // Runs before dir_ is destroyed, so the shared bundle no longer points at the folder by the time
  // it goes away.
  void TearDown() override { foundation::Bundle::mainBundle().setResourceDirectoryForTesting(""); }
  void writeResource(const std::string& fileName, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // kernel lookup reads it.
    std::ofstream(dir_.file(fileName)) << text;
  }

  testsupport::TempDir dir_;
};

} // namespace

TEST(KernelText, DeclarationsSelectRegisteredKernels) {
  registerTestKernels();
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // A declaration counts when the word kernel, an optional return type and a registered name are
  // followed by a parenthesis. The body may be missing, several declarations keep their order, and
  // commented-out, unknown or incomplete ones select nothing.
  const std::vector<Case> cases = {
      {"kernel vec4 registryTestScale(sampler src, float p1) { return sample(src, "
       "samplerCoord(src)) * p1; }",
       {"registryTestScale"}},
      {"kernel vec4 registryTestWhite (sampler a)\n{}\nkernel vec4 registryTestScale(sampler s)",
       {"registryTestWhite", "registryTestScale"}},
      {"kernel registryTestWhite(sampler a)", {"registryTestWhite"}},
      {"/* kernel vec4 registryTestScale(sampler s) */", {}},
      {"// kernel vec4 registryTestScale(sampler s)\n", {}},
      {"kernel vec4 registryTestUnknown(sampler s) {}", {}},
      {"registryTestScale", {}},
      {"", {}},
      {"kernel vec4", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(namesOf(CIKernel::kernelsWithString(c.text)), c.expected) << c.text;
}

TEST(KernelText, RegistrationRefusesBadNamesAndFunctions) {
  // A valid function, so the refusals below that pass it come from the name or the margin alone.
  const CIKernel::PixelFunction white = [](int, int, const CIKernelArguments&) { return Pixel{}; };
  EXPECT_FALSE(CIKernel::registerKernel("", white));
  EXPECT_FALSE(CIKernel::registerKernel("2fast", white));
  EXPECT_FALSE(CIKernel::registerKernel("two words", white));
  EXPECT_FALSE(CIKernel::registerKernel("kernel", white));
  EXPECT_FALSE(CIKernel::registerKernel("emptyFunction", CIKernel::PixelFunction()));
  EXPECT_FALSE(CIKernel::registerKernel("badMargin", white, -1));
  EXPECT_FALSE(CIKernel::registerKernel("hugeMargin", white, 5000));
}

TEST_F(BundleResources, ResourceTextSelectsTheKernel) {
  writeResource("PP_RegistryTest.cifilter", "kernel vec4 registryTestScale(sampler s, float k)\n");
  writeResource("PP_Unknown.cifilter", "kernel vec4 nothingRegistered(sampler s)\n");
  EXPECT_EQ(namesOf(CIKernel::kernelsWithResourceNamed("PP_RegistryTest")),
            (std::vector<std::string>{"registryTestScale"}));
  // A file that names an unregistered kernel and a file that does not exist both give an empty
  // list.
  EXPECT_TRUE(CIKernel::kernelsWithResourceNamed("PP_Unknown").empty());
  EXPECT_TRUE(CIKernel::kernelsWithResourceNamed("PP_Missing").empty());
  EXPECT_TRUE(CIKernel::kernelsWithResourceNamed("../PP_RegistryTest").empty());
}

TEST_F(BundleResources, RegisteredFilterRunsItsKernel) {
  writeResource("PP_RegistryTest.cifilter", "kernel vec4 registryTestScale(sampler s, float k)\n");
  auto constructor = [](const std::string& name) -> std::unique_ptr<CIFilter> {
    return std::make_unique<ResourceKernelFilter>(name);
  };
  foundation::Dictionary attributes{{"CIAttributeFilterDisplayName", "PP_RegistryTest"}};
  ASSERT_TRUE(CIFilter::registerFilterName("PP_RegistryTest", constructor, attributes));
  EXPECT_EQ(CIFilter::registeredAttributes("PP_RegistryTest"), foundation::Value(attributes));
  // Refused registrations: a name already taken by a built-in filter, an empty name, and a null
  // constructor.
  EXPECT_FALSE(CIFilter::registerFilterName("CIBlendWithMask", constructor));
  EXPECT_FALSE(CIFilter::registerFilterName("", constructor));
  EXPECT_FALSE(CIFilter::registerFilterName("PP_NoConstructor", nullptr));

  auto filter = CIFilter::filterWithName("PP_RegistryTest");
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->name(), "PP_RegistryTest");
  const auto grey =
      CIImage::imageWithCGImage(bitmap(2, 1, PixelLayout::Gray8, std::vector<uint8_t>{200, 100}));
  filter->setValue("inputImage", grey);
  EXPECT_EQ(renderBytes(filter->outputImage(), Rect(0, 0, 2, 1), PixelLayout::Gray8),
            (std::vector<uint8_t>{100, 50})); // the default parameter, 0.5
  ASSERT_TRUE(filter->setValue("inputParam1", 0.25));
  // The same filter object picks up the new number on its next outputImage call: 200 * 0.25 = 50
  // and 100 * 0.25 = 25.
  EXPECT_EQ(renderBytes(filter->outputImage(), Rect(0, 0, 2, 1), PixelLayout::Gray8),
            (std::vector<uint8_t>{50, 25}));
  EXPECT_EQ(filter->outputImage()->extent(), Rect(0, 0, 2, 1));
}
