/*
 * Turns the command line into a RenderOptions or a single line of error text. One pass over the
 * arguments sorts them into options, whose values are consumed as they are met, and positionals.
 * Rules that depend on several arguments wait until the pass is over, so options and files may
 * come in any order. The first failure stops the parse.
 */
#include "RenderOptions.h"

#include "AdjustmentSettings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// The whole text must be used up: "0.5x" stops strtod at the x and is refused. "nan", "inf" and
// overflowing values such as "1e999" parse but are not finite, so they are refused too.
std::optional<double> parseFiniteNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// std::from_chars takes no leading space or plus sign, and a minus sign only for signed types:
// "-1" fails as a seed but passes as an index, to be turned down later against the catalogue.
// Values too large for the type set `ec`.
template <typename Integer> std::optional<Integer> parseInteger(const std::string& text) {
  Integer value{};
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

} // namespace

std::optional<RenderOptions> RenderOptionsParser::parse(const std::vector<std::string>& arguments,
                                                        std::string* error) {
  RenderOptionsParser parser(arguments);
  if (parser.run()) return parser.options_;
  // `error` may be null when the caller does not want the text.
  if (error) *error = parser.error_;
  return std::nullopt;
}

bool RenderOptionsParser::run() {
  bool optionsEnded = false;
  while (next_ < args_.size()) {
    const std::string arg = args_[next_++];
    // Only the first "--" is dropped; after it everything is a file name, even "--list" or another
    // "--". A lone "-" is a positional as well, because of the length test below.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (!parseOption(arg)) return false;
    } else {
      positionals_.push_back(arg);
    }
  }
  return checkPositionals();
}

bool RenderOptionsParser::parseOption(const std::string& option) {
  // The assignment's value is the return value, so these lines set the flag and report success at
  // once.
  if (option == "--help" || option == "-h") return help_ = true;
  if (option == "--list") return list_ = true;
  if (option == "--demo") return demo_ = true;
  // Everything past this point belongs to a render, which lets checkPositionals refuse "--list
  // --preview" without knowing which option it was.
  renderOnlyOptionSeen_ = true;
  if (option == "--preview") return options_.preview = true;
  if (option == "--effect") {
    std::string name;
    if (!takeValue(option, &name)) return false;
    options_.effectName = name;
    return true;
  }
  if (option == "--mask") {
    std::string path;
    if (!takeValue(option, &path)) return false;
    options_.maskFile = path;
    return true;
  }
  if (option == "--preset") {
    std::string path;
    if (!takeValue(option, &path)) return false;
    options_.presetFile = path;
    return true;
  }
  if (option == "--adjust") {
    std::string text, problem;
    if (!takeValue(option, &text)) return false;
    // Parsed here only to report a bad value as bad usage; the text itself is what RenderJob later
    // works from.
    if (!AdjustmentSettings::parse(text, &problem)) return fail(problem);
    options_.adjustments = text;
    return true;
  }
  if (option == "--index") {
    std::string text;
    if (!takeValue(option, &text)) return false;
    options_.effectIndex = parseInteger<long long>(text);
    // Zero is a valid index: the test is whether the optional holds a value, not what the value
    // is.
    return options_.effectIndex || fail("--index needs a whole number, not \"" + text + "\"");
  }
  if (option == "--seed") {
    std::string text;
    if (!takeValue(option, &text)) return false;
    options_.seed = parseInteger<unsigned long long>(text);
    return options_.seed || fail("--seed needs a non-negative whole number, not \"" + text + "\"");
  }
  if (option == "--param1") return takeNumber(option, &options_.param1);
  if (option == "--param2") return takeNumber(option, &options_.param2);
  if (option == "--center") return takeCenter();
  return fail("unknown option " + option);
}

// Takes the next argument whatever it looks like, so "--param1 -5" works, and "--effect --preview"
// reads "--preview" as the name.
bool RenderOptionsParser::takeValue(const std::string& option, std::string* value) {
  if (next_ >= args_.size()) return fail(option + " needs a value");
  *value = args_[next_++];
  return true;
}

bool RenderOptionsParser::takeNumber(const std::string& option, std::optional<double>* target) {
  std::string text;
  if (!takeValue(option, &text)) return false;
  *target = parseFiniteNumber(text);
  return target->has_value() || fail(option + " needs a number, not \"" + text + "\"");
}

// "0.3,0.7" splits into 0.3 and 0.7. "0.3," leaves an empty second half and "1,2,3" leaves "2,3";
// parseFiniteNumber refuses both.
bool RenderOptionsParser::takeCenter() {
  std::string text;
  if (!takeValue("--center", &text)) return false;
  const size_t comma = text.find(',');
  if (comma != std::string::npos) {
    options_.centerX = parseFiniteNumber(text.substr(0, comma));
    options_.centerY = parseFiniteNumber(text.substr(comma + 1));
  }
  if (!options_.centerX || !options_.centerY)
    return fail("--center needs two fractions X,Y such as 0.5,0.5, not \"" + text + "\"");
  return true;
}

bool RenderOptionsParser::checkPositionals() {
  // Counts different switches, not occurrences: "--list --list" is still one mode.
  const int modes = int(list_) + int(demo_) + int(help_);
  if (modes > 1) return fail("--list, --demo and --help cannot be combined");
  if (modes == 1 && renderOnlyOptionSeen_)
    return fail(std::string(list_   ? "--list"
                            : demo_ ? "--demo"
                                    : "--help") +
                " takes no render options");
  if (help_) {
    options_.mode = RenderOptions::Mode::Help;
    return positionals_.empty() || fail("--help takes no arguments");
  }
  if (list_) {
    options_.mode = RenderOptions::Mode::List;
    return positionals_.empty() || fail("--list takes no arguments");
  }
  if (demo_) {
    options_.mode = RenderOptions::Mode::Demo;
    if (positionals_.size() > 1) return fail("--demo takes at most one photo");
    // Without a photo the input stays empty.
    if (!positionals_.empty()) options_.input = positionals_[0];
    return true;
  }
  return checkRender();
}

bool RenderOptionsParser::checkRender() {
  // --index and --effect count alongside --preset and --adjust, so naming none or any two of the
  // four is refused.
  const int named = int(options_.effectName.has_value()) + int(options_.effectIndex.has_value()) +
                    int(options_.presetFile.has_value()) + int(options_.adjustments.has_value());
  if (named != 1)
    return fail("name the effect with exactly one of --effect NAME and --index N, or give "
                "--preset FILE or --adjust KEY=VALUE,...");
  options_.mode = options_.presetFile ? RenderOptions::Mode::Preset : RenderOptions::Mode::Render;
  if (options_.presetFile && options_.maskFile)
    return fail("--mask applies to effect renders, not to --preset");
  // centerX stands for both coordinates, as takeCenter fails unless both are set. --seed is absent
  // here because a preset render accepts it.
  if (options_.presetFile &&
      (options_.param1 || options_.param2 || options_.centerX || options_.preview))
    return fail("--preset takes its values and centres from the preset and renders at full size");
  if (positionals_.size() != 2)
    return fail("a render needs INPUT and OUTPUT (got " + std::to_string(positionals_.size()) +
                " file arguments)");
  options_.input = positionals_[0];
  options_.output = positionals_[1];
  return true;
}

// Returns false so that callers can record the message and leave in one statement.
bool RenderOptionsParser::fail(std::string message) {
  error_ = std::move(message);
  return false;
}
