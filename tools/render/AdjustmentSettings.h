#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PostProcess;

// The --adjust option: values for the adjustments effect, which is not a catalogue
// entry, as KEY=VALUE pairs separated by commas, e.g. "contrast=1.2,noise=0.5".
class AdjustmentSettings {
public:
  // The keys in the order of the effect's parameters; a key may also be given as its
  // position 0 .. 19.
  static const std::vector<std::string>& keys();

  // The settings, or nothing with `error` set (unknown key, bad number, empty pair).
  static std::optional<AdjustmentSettings> parse(const std::string& text, std::string* error);

  // The renderer's own adjustments effect (made on first use, as the main window makes
  // its own, with the index after the last catalogue entry), every value at its
  // default except those named here, which are clamped into their parameter's range.
  PostProcess& effect(size_t catalogueSize) const;

  // True when every value of `adjustments` is its default: the effect then leaves
  // every pixel as it is.
  static bool changesNothing(const PostProcess& adjustments);

private:
  std::vector<std::pair<int, double>> values_; // parameter position, value
};
