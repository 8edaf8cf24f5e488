/*
 * Connects the kernel names declared in a source text to C++ functions registered under the same
 * names. The text is not compiled: it is scanned for declarations, and each name found in the
 * registry yields its kernel. Applying a kernel returns a lazy image whose renderer builds a
 * sampler for each image argument and runs the function on the requested region. One mutex guards
 * the registry, and kernels are shared const objects, so registering a name again leaves kernels
 * already handed out unchanged. Functions must therefore be registered before the text that names
 * them is loaded.
 */
#include "platform/coreimage/CIKernel.h"

#include "platform/foundation/Bundle.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace coreimage {

// ---- registry ---------------------------------------------------------------------------

namespace {

// The margin widens the area sampled on every side, so it is capped: at 1024, even a single output
// pixel covers 2049 × 2049 source pixels.
constexpr int kMaxSampleMargin = 1024;
// Kernel texts are small; anything larger is not one.
constexpr std::streamsize kMaxKernelTextBytes = 1 << 20;

struct Registry {
  std::mutex mutex;
  std::map<std::string, CIKernelRef> kernels;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

bool isIdentifierStart(char c) {
  // The cast matters because the cctype functions are undefined for negative char values other
  // than EOF.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifier(const std::string& name) {
  if (name.empty() || !isIdentifierStart(name[0])) return false;
  for (char c : name)
    if (!isIdentifierChar(c)) return false;
  return true;
}

// The text with comments replaced by spaces.
std::string withoutComments(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 2, "//") == 0) {
      while (i < out.size() && out[i] != '\n')
        out[i++] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      const size_t end = out.find("*/", i + 2);
      // An unclosed comment runs to the end of the text.
      const size_t stop = end == std::string::npos ? out.size() : end + 2;
      for (; i < stop; ++i)
        if (out[i] != '\n') out[i] = ' ';
      // The outer loop steps forward again; without this, the character right after the comment
      // would be skipped, and a comment starting there would be missed.
      --i;
    }
  }
  return out;
}

// Names of the kernels the text declares: the word "kernel", then words, then "("; the
// last word before the parenthesis is the name.
std::vector<std::string> declaredKernelNames(const std::string& source) {
  const std::string text = withoutComments(source);
  std::vector<std::string> names;
  size_t i = 0;
  auto readWord = [&]() {
    const size_t start = i;
    while (i < text.size() && isIdentifierChar(text[i]))
      ++i;
    return text.substr(start, i - start);
  };
  while (i < text.size()) {
    if (!isIdentifierStart(text[i])) {
      ++i;
      continue;
    }
    // Whole words are compared, so "kernels" and "my_kernel" do not count.
    if (readWord() != "kernel") continue;
    std::string last;
    while (i < text.size()) {
      if (std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
      } else if (isIdentifierStart(text[i])) {
        last = readWord();
      } else {
        // In "kernel vec4 blur(sampler s)", `last` is vec4, then blur, and the parenthesis adds
        // blur. Any other character, such as a semicolon, ends the declaration without a name.
        if (text[i] == '(' && !last.empty()) names.push_back(last);
        break;
      }
    }
  }
  return names;
}

std::optional<std::string> readSmallTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Asks for one byte more than the limit, so an oversized file shows up as a count above it. A
  // shorter file sets the stream's fail bit at its end, which is why only bad() is tested below.
  std::string text(size_t(kMaxKernelTextBytes) + 1, '\0');
  in.read(text.data(), kMaxKernelTextBytes + 1);
  if (in.bad() || in.gcount() > kMaxKernelTextBytes) return std::nullopt;
  text.resize(size_t(in.gcount()));
  return text;
}

} // namespace

bool CIKernel::registerKernel(const std::string& name, Function function, int sampleMargin) {
  // Names are held to what declaredKernelNames can read as one word; a name such as "blur-x" would
  // stop its scan at the hyphen.
  if (!isIdentifier(name) || name == "kernel" || !function || sampleMargin < 0 ||
      sampleMargin > kMaxSampleMargin)
    return false;
  auto kernel = std::make_shared<const CIKernel>(name, std::move(function), sampleMargin);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.kernels[name] = std::move(kernel);
  return true;
}

bool CIKernel::registerKernel(const std::string& name, PixelFunction function, int sampleMargin) {
  // Checked before wrapping, because the lambda made below is never empty and the other overload
  // would accept it.
  if (!function) return false;
  auto perRegion = [function = std::move(function)](const PixelRect& region,
                                                    const CIKernelArguments& args, float* rgba) {
    for (int j = 0; j < region.height; ++j) {
      for (int i = 0; i < region.width; ++i, rgba += 4) {
        const Pixel p = function(region.x + i, region.y + j, args);
        rgba[0] = p.r, rgba[1] = p.g, rgba[2] = p.b, rgba[3] = p.a;
      }
    }
  };
  return registerKernel(name, Function(std::move(perRegion)), sampleMargin);
}

std::vector<CIKernelRef> CIKernel::kernelsWithString(const std::string& text) {
  std::vector<CIKernelRef> kernels;
  const std::vector<std::string> names = declaredKernelNames(text);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Kernels come back in the order of the text, without the unregistered names, so a position in
  // the result need not match a position in the text.
  for (const std::string& name : names) {
    auto found = r.kernels.find(name);
    if (found != r.kernels.end()) kernels.push_back(found->second);
  }
  return kernels;
}

std::vector<CIKernelRef> CIKernel::kernelsWithResourceNamed(const std::string& name) {
  const auto path = foundation::Bundle::mainBundle().pathForResource(name, "cifilter");
  if (!path) return {};
  const auto text = readSmallTextFile(*path);
  // A missing, unreadable or oversized resource gives the same empty list as a text without
  // registered kernels.
  return text ? kernelsWithString(*text) : std::vector<CIKernelRef>();
}

// ---- application --------------------------------------------------------------------------

CIImageRef CIKernel::applyWithExtent(const graphics::Rect& extent,
                                     std::vector<CIValue> arguments) const {
  // The closure owns copies of the function, margin and arguments, so the image does not need the
  // kernel object to stay alive.
  auto renderer = [function = function_, margin = sampleMargin_,
                   arguments = std::move(arguments)](const PixelRect& region, float* rgba) {
    std::vector<CIKernelSampler> samplers;
    samplers.reserve(arguments.size());
    // Samplers follow the order of the image arguments alone: image, number, image gives two. With
    // a margin of 2, a 10 × 10 region gets samplers over 14 × 14 pixels, so the function can read
    // neighbours across the region's edge.
    for (const CIValue& value : arguments)
      if (value.kind() == CIValue::Kind::Image)
        samplers.emplace_back(*value.image(), region.grown(margin));
    // Pixels that the function does not write stay transparent black.
    std::memset(rgba, 0, size_t(region.area()) * 4 * sizeof(float));
    function(region, CIKernelArguments(arguments, std::move(samplers)), rgba);
  };
  // No pixel reader is given, so reading one pixel runs the renderer on a 1 × 1 region, and
  // resampling this image renders source regions into a buffer.
  return CIImage::imageWithExtent(extent, renderer);
}

} // namespace coreimage
