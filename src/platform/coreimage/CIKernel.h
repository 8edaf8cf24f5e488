#pragma once

#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/CIKernelArguments.h"
#include "platform/coreimage/CIValue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace coreimage {

class CIKernel;
using CIKernelRef = std::shared_ptr<const CIKernel>;

// A per-pixel program. No kernel language exists here: kernels are C++ functions registered
// under names, and a kernel source text selects them by the names it declares
// ("kernel vec4 name(...)"). A `.cifilter` resource of the main bundle holds such a text.
class CIKernel {
public:
  // Fills `region` (width × height × 4 premultiplied floats, bottom row first). Must be
  // thread-safe: regions may be rendered concurrently.
  using Function =
      std::function<void(const PixelRect& region, const CIKernelArguments& args, float* rgba)>;
  // One output pixel at (x, y), for kernels that work pixel by pixel.
  using PixelFunction = std::function<Pixel(int x, int y, const CIKernelArguments& args)>;

  // Registers (or replaces) a kernel. `sampleMargin` is how far, in pixels, the kernel
  // reads its samplers beyond the pixel it makes (0 to 1024). False for a name that is not
  // an identifier, an empty function or a margin out of range. Thread-safe.
  static bool registerKernel(const std::string& name, Function function, int sampleMargin = 0);
  static bool registerKernel(const std::string& name, PixelFunction function, int sampleMargin = 0);

  // The registered kernels that `text` declares, in the order of the text; declarations
  // inside comments and unknown names are skipped.
  static std::vector<CIKernelRef> kernelsWithString(const std::string& text);
  // The kernels declared by the main bundle's resource `name` of type "cifilter"; empty
  // when there is no such resource, it cannot be read or it names no registered kernel.
  static std::vector<CIKernelRef> kernelsWithResourceNamed(const std::string& name);

  const std::string& name() const { return name_; }
  int sampleMargin() const { return sampleMargin_; }

  // The kernel's output over `extent` (the domain of definition) for these arguments;
  // image arguments are read through samplers.
  CIImageRef applyWithExtent(const graphics::Rect& extent, std::vector<CIValue> arguments) const;

  CIKernel(std::string name, Function function, int sampleMargin)
      : name_(std::move(name)), function_(std::move(function)), sampleMargin_(sampleMargin) {}

private:
  std::string name_;
  Function function_;
  int sampleMargin_;
};

} // namespace coreimage
