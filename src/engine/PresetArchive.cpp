/*
 * Saves preset lists and the manager's state as keyed archives and turns them back into objects,
 * reporting each failure with the file's path in its message. A read first makes sure the decoders
 * are registered, then unarchives the root and checks the concrete type of the root or its
 * elements before returning a result. Saved state passes through a private record class that
 * encodes and decodes the same two keys. Failures from the archiver are mapped to this class's own
 * codes, so callers deal with a single error domain.
 */
#include "engine/PresetArchive.h"

#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <filesystem>
#include <mutex>

namespace {

using foundation::Error;
using foundation::KeyedUnarchiver;
using foundation::ObjectArray;

// The preset manager's archived record: what the manager keeps across restarts.
class SavedStateRecord : public foundation::Coding {
public:
  explicit SavedStateRecord(PresetArchive::SavedState state) : state(std::move(state)) {}

  std::string className() const override { return PresetArchive::kManagerClassName; }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override {
    coder.encodeArray(state.stack, PresetArchive::kStackKey);
    coder.encodeInteger(state.maxIndexKeyOfUsedEffect, PresetArchive::kMaxIndexKey);
  }

  // Every path that returns null leaves a failure on the decoder, either set here or already there
  // after decodeArray.
  static std::shared_ptr<SavedStateRecord> decode(KeyedUnarchiver& decoder) {
    PresetArchive::SavedState state;
    const foundation::Value maxIndex = decoder.decodeValue(PresetArchive::kMaxIndexKey);
    // A null value passes and goes through toInteger like a real integer; any other kind ends the
    // decode.
    if (!maxIndex.isNull() && !maxIndex.isInteger()) {
      decoder.failWithError("\"_maxIndexKeyOfUsedEffect\" is not an integer.");
      return nullptr;
    }
    state.maxIndexKeyOfUsedEffect = maxIndex.toInteger();
    ObjectArray elements = decoder.decodeArray(PresetArchive::kStackKey);
    // decodeArray returns a plain array, so a failure shows only on the decoder. Without this
    // check a failed read could pass for a valid stack.
    if (decoder.hasFailed()) return nullptr;
    for (size_t i = 0; i < elements.size(); ++i) {
      // This default text is what gets reported for an archived object that is not a preset. For a
      // plain value, validatedRecord receives the string's address so it can give its own reason.
      std::string problem = "it is neither a step nor a preset";
      if (elements[i].isObject()) {
        // An object of another class falls out of this branch to the failure below; it is not
        // tried as a step record.
        if (auto preset = elements[i].objectAs<CustomPreset>()) {
          state.stack.emplace_back(std::move(preset));
          continue;
        }
      } else if (auto step = CustomPresetStep::validatedRecord(elements[i].value(), &problem)) {
        state.stack.emplace_back(std::move(*step));
        continue;
      }
      // Positions in messages count from 1, so a bad element at index 0 is reported as element 1.
      decoder.failWithError("element " + std::to_string(i + 1) +
                            " of the applied-effect stack is unusable: " + problem + ".");
      return nullptr;
    }
    return std::make_shared<SavedStateRecord>(std::move(state));
  }

  PresetArchive::SavedState state;
};

Error archiveError(PresetArchive::ErrorCode code, const std::string& path,
                   const std::string& detail) {
  // Unreadable has no test of its own and takes the last text.
  const std::string what = code == PresetArchive::WriteFailed  ? "could not be written"
                           : code == PresetArchive::NotPresets ? "holds no presets"
                           : code == PresetArchive::FileFailed ? "could not be opened"
                                                               : "could not be read";
  // An empty detail ends the sentence with a full stop; otherwise the detail follows a colon and
  // supplies its own ending. NotPresets with the detail "element 2 is not a preset" gives "...
  // holds no presets: element 2 is not a preset".
  return Error{PresetArchive::ErrorDomain, code,
               "The preset file " + path + " " + what + (detail.empty() ? "." : ": " + detail)};
}

// A file that could not be read at all is told apart from one read and found damaged.
PresetArchive::ErrorCode readFailureCode(const Error& failure, const std::string& path) {
  // The error_code overload keeps exists from throwing on a file system error. It then returns
  // false, so such a path counts as Unreadable, as a missing file does.
  std::error_code ec;
  return failure.domain == foundation::KeyedArchiver::ErrorDomain &&
                 failure.code == foundation::KeyedArchiver::FileFailed &&
                 std::filesystem::exists(path, ec)
             ? PresetArchive::FileFailed
             : PresetArchive::Unreadable;
}

// Callers may pass a null error when they only need to know that the operation failed.
void report(Error* error, Error value) {
  if (error) *error = std::move(value);
}

// Presets from a root array whose every element must be a preset.
std::optional<PresetArchive::PresetList> presetsOf(const ObjectArray& elements,
                                                   const std::string& path, Error* error) {
  // An empty root array yields an empty list, which differs from the nullopt returned for a bad
  // element.
  PresetArchive::PresetList presets;
  presets.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    auto preset = elements[i].objectAs<CustomPreset>();
    if (!preset) {
      report(error, archiveError(PresetArchive::NotPresets, path,
                                 "element " + std::to_string(i + 1) + " is not a preset"));
      return std::nullopt;
    }
    presets.push_back(std::move(preset));
  }
  return presets;
}

} // namespace

void PresetArchive::registerClasses() {
  // call_once makes concurrent first readers wait until both classes are registered, so none of
  // them unarchives with half the table.
  static std::once_flag once;
  std::call_once(once, [] {
    KeyedUnarchiver::registerClass(CustomPreset::kClassName, [](KeyedUnarchiver& decoder) {
      return std::shared_ptr<foundation::Coding>(CustomPreset::decodeWithCoder(decoder));
    });
    KeyedUnarchiver::registerClass(kManagerClassName, [](KeyedUnarchiver& decoder) {
      return std::shared_ptr<foundation::Coding>(SavedStateRecord::decode(decoder));
    });
  });
}

bool PresetArchive::writePresets(const PresetList& presets, const std::string& path, Error* error) {
  ObjectArray root;
  root.reserve(presets.size());
  // Null entries are dropped, so a list of three with one null is stored as two and later
  // positions shift down.
  for (const auto& preset : presets)
    if (preset) root.emplace_back(preset);
  Error failure;
  if (foundation::KeyedArchiver::archiveRootObjectToFile(root, path, &failure)) return true;
  report(error, archiveError(WriteFailed, path, failure.message));
  return false;
}

std::optional<PresetArchive::PresetList> PresetArchive::readPresets(const std::string& path,
                                                                    Error* error) {
  // Registration has to come before unarchiving, which builds the archived objects through these
  // decoders.
  registerClasses();
  Error failure;
  const std::optional<ObjectArray> root = KeyedUnarchiver::unarchiveArrayWithFile(path, &failure);
  if (!root) {
    report(error, archiveError(readFailureCode(failure, path), path, failure.message));
    return std::nullopt;
  }
  return presetsOf(*root, path, error);
}

std::optional<PresetArchive::PresetList> PresetArchive::readPresetFile(const std::string& path,
                                                                       Error* error) {
  registerClasses();
  // One preset archived alone, or else a list; a failure reports what is wrong with the
  // root the file actually holds.
  Error objectFailure;
  const std::shared_ptr<foundation::Coding> root =
      KeyedUnarchiver::unarchiveObjectWithFile(path, &objectFailure);
  // Casting a null root gives null, so a failed read passes both this test and the next one and is
  // sorted out by its error code.
  if (auto preset = std::dynamic_pointer_cast<CustomPreset>(root)) return PresetList{preset};
  // A root object of another registered class ends here; a saved state file is reported with "its
  // root is a CustomPresetsManager".
  if (root) {
    report(error, archiveError(NotPresets, path, "its root is a " + root->className()));
    return std::nullopt;
  }
  // Only WrongRootKind leads on to reading the file again as a list. Any other failure is reported
  // from this first attempt.
  if (objectFailure.domain != foundation::KeyedArchiver::ErrorDomain ||
      objectFailure.code != foundation::KeyedArchiver::WrongRootKind) {
    report(error, archiveError(readFailureCode(objectFailure, path), path, objectFailure.message));
    return std::nullopt;
  }
  return readPresets(path, error);
}

// The path is used only in the error message; nothing is written here.
std::optional<std::vector<uint8_t>>
PresetArchive::savedStateData(const SavedState& state, const std::string& path, Error* error) {
  Error failure;
  auto data = foundation::KeyedArchiver::archivedDataWithRootObject(
      SavedStateRecord(state), foundation::PropertyListFormat::Binary, &failure);
  if (!data) report(error, archiveError(WriteFailed, path, failure.message));
  return data;
}

bool PresetArchive::writeSavedState(const SavedState& state, const std::string& path,
                                    Error* error) {
  // Encoding finishes before the file is touched, so a state that cannot be archived leaves an
  // existing file as it was. savedStateData has already filled in the error by then.
  const std::optional<std::vector<uint8_t>> data = savedStateData(state, path, error);
  if (!data) return false;
  Error failure;
  if (foundation::writeFileAtomically(path, *data, &failure, foundation::KeyedArchiver::ErrorDomain,
                                      foundation::KeyedArchiver::FileFailed))
    return true;
  report(error, archiveError(WriteFailed, path, failure.message));
  return false;
}

std::optional<PresetArchive::SavedState> PresetArchive::readSavedState(const std::string& path,
                                                                       Error* error) {
  registerClasses();
  Error failure;
  const std::shared_ptr<foundation::Coding> root =
      KeyedUnarchiver::unarchiveObjectWithFile(path, &failure);
  if (!root) {
    report(error, archiveError(readFailureCode(failure, path), path, failure.message));
    return std::nullopt;
  }
  // A file holding a lone preset unarchives without error but fails this cast, and is refused as
  // NotPresets.
  auto record = std::dynamic_pointer_cast<SavedStateRecord>(root);
  if (!record) {
    report(error, archiveError(NotPresets, path, "its root is a " + root->className()));
    return std::nullopt;
  }
  return record->state;
}
