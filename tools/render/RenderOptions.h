#pragma once

#include <optional>
#include <string>
#include <vector>

// What one run of lumiscope-render was asked to do.
struct RenderOptions {
  enum class Mode { Help, List, Render, Preset, Demo };

  Mode mode = Mode::Help;
  // Render: the entry by name (prefix and dot rules of the catalogue) or by position.
  std::optional<std::string> effectName;
  std::optional<long long> effectIndex;
  // Preset: the file holding the preset (a backup of one preset, or one preset alone).
  std::optional<std::string> presetFile;
  // Render: the adjustments effect with these KEY=VALUE,... values (--adjust).
  std::optional<std::string> adjustments;
  std::optional<double> param1;
  std::optional<double> param2;
  std::optional<double> centerX; // fractions of the width and height
  std::optional<double> centerY;
  bool preview = false;
  // Render: a grey mask file (white where the effect shows); the render then goes
  // through the effect manager's delegate path, as in the editor.
  std::optional<std::string> maskFile;
  std::optional<unsigned long long> seed;
  std::string input;  // Render, Preset: INPUT; Demo: the optional photo
  std::string output; // Render, Preset: OUTPUT
};

// Reads the command line. Every problem is bad usage, reported as one line of text.
class RenderOptionsParser {
public:
  static constexpr const char* kUsage =
      "usage: lumiscope-render --list | (--effect NAME | --index N) [--param1 V] [--param2 V] "
      "[--center X,Y] [--preview] [--mask FILE] [--seed N] INPUT OUTPUT | --preset FILE [--seed N] "
      "INPUT OUTPUT "
      "| --adjust KEY=VALUE,... [--preview] [--mask FILE] INPUT OUTPUT | --demo [PHOTO]";

  // The options, or nothing with `error` set.
  static std::optional<RenderOptions> parse(const std::vector<std::string>& arguments,
                                            std::string* error);

private:
  explicit RenderOptionsParser(const std::vector<std::string>& arguments) : args_(arguments) {}

  bool run();
  bool parseOption(const std::string& option);
  bool takeValue(const std::string& option, std::string* value);
  bool takeNumber(const std::string& option, std::optional<double>* target);
  bool takeCenter();
  bool checkPositionals();
  bool checkRender();
  bool fail(std::string message);

  const std::vector<std::string>& args_;
  size_t next_ = 0;
  RenderOptions options_;
  std::vector<std::string> positionals_;
  bool list_ = false;
  bool demo_ = false;
  bool help_ = false;
  bool renderOnlyOptionSeen_ = false;
  std::string error_;
};
