/*
 * Checks sharing of effect presets by code, from the property list file through the FTP transfer
 * to the panels the user sees. A preset is written as a file, stored under the CRC-32 of its
 * bytes, and fetched again by typing that checksum. Plain tests cover the file and the parsing of
 * versions and codes; the fixture adds a loopback FTP server, endpoint overrides and real effects
 * for loading and uploading. Transfers finish on later passes of the main loop, so tests start an
 * action and then pump with runUntil. The overrides are global and TearDown puts them back.
 */
#include "sharing/FakeMailTool.h"
#include "sharing/LoopbackFtpServer.h"
#include "sharing/PresetSharingTestSupport.h"
#include "support/EffectHarness.h"

#include "app/PresetsSharedLoaderDelegate.h"
#include "app/SelectPostProcessViewController.h"
#include "effects/RegisterEffects.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/CustomPresetsManager.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "engine/PostProcessesManager.h"
#include "kit/LXDialogButton.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/PrivateTempFolder.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/NSImage.h"
#include "platform/services/QVSLocalization.h"
#include "platform/services/VAZozuvadAzazi.h"
#include "sharing/Crc32.h"
#include "sharing/PresetSharingRegistration.h"
#include "sharing/PresetsShareViewController.h"
#include "sharing/PresetsSharedLoader.h"
#include "sharing/SharedPresetFile.h"
#include "web/ServiceEndpoints.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using namespace testsupport;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using web::ServiceEndpoints;
namespace fs = std::filesystem;

constexpr const char* kExplosion = "Explosion"; // two parameters (2..10, 1..10) and a centre
constexpr const char* kSepia = "Sepia";
constexpr const char* kInvert = "Invert Image";

std::string text(const std::string& key) {
  return services::QVSLocalization::localizedStringForKey(key);
}

// Parameters are stored as floats, so comparisons after a load are between floats widened to
// double.
Value step(const std::string& name, double param1, double param2) {
  return Value(Dictionary{{CustomPresetEffectNameKey, Value(name)},
                          {CustomPresetParam1NumberValueKey, Value(float(param1))},
                          {CustomPresetParam2NumberValueKey, Value(float(param2))}});
}

// The numbers used here, such as 0.25, 0.75 and 1.5, are exact in binary, so a trip through XML
// can be compared for equality without a tolerance. The first step also has a centre, which makes
// the optional keys part of the trip.
std::shared_ptr<CustomPreset> warmPreset() {
  Value invert = step(kInvert, 1.5, 3);
  invert[CustomPresetCenterEffectXValueKey] = Value(0.25f);
  invert[CustomPresetCenterEffectYValueKey] = Value(0.75f);
  return std::make_shared<CustomPreset>(Array{invert, step(kSepia, 0.5, 0.5)}, "Warm");
}

// Builds a file by hand instead of through SharedPresetFile, so that tests can vary its parts. An
// empty version or writer leaves that key out altogether, which is a different case from an empty
// string.
Value fileFor(Array steps, std::string version = "1.0", std::string writer = "Lumiscope Pro") {
  Dictionary root{{SharedPresetFile::kNameKey, Value("Shared")},
                  {SharedPresetFile::kStackKey, Value(std::move(steps))}};
  if (!version.empty()) root[SharedPresetFile::kBundleVersionKey] = Value(version);
  if (!writer.empty()) root[SharedPresetFile::kBundleNameKey] = Value(writer);
  return Value(std::move(root));
}

std::vector<uint8_t> xml(const Value& value) {
  return foundation::PropertyList::serialize(value, foundation::PropertyListFormat::XML);
}

// Counts what downloads and uploads leave behind. If the folder cannot be opened, the error code
// makes the iterator an end iterator and the count is 0.
size_t presetFilesInPrivateFolder() {
  size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(foundation::PrivateTempFolder::path(), ignored))
    if (entry.path().filename().string().rfind("preset", 0) == 0) ++count;
  return count;
}

// Keeps the last answer of a loader. Both outcomes raise the same count, so a load that reports
// twice, or reports success and failure, shows up as a count above 1.
struct Answers : PresetsSharedLoaderDelegate {
  void presetsSharedLoaderRecievedPreset(PresetSharingHooks::Loader&,
                                         std::shared_ptr<CustomPreset> preset) override {
    received = std::move(preset);
    ++count;
  }
  void presetsSharedLoaderDidFailLoadPresetWithErrorMessage(PresetSharingHooks::Loader&,
                                                            const std::string& message) override {
    failure = message;
    ++count;
  }
  std::shared_ptr<CustomPreset> received;
  std::optional<std::string> failure;
  int count = 0;
};

// ---- the file ----------------------------------------------------------------------------------

TEST(SharedPresetFile, HoldsTheNameTheStepsAndTheWriter) {
  const Value root = SharedPresetFile::dictionaryForPreset(*warmPreset());
  // An exact size, so a new key in the file format fails here and has to be added on purpose.
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root.get(SharedPresetFile::kNameKey)->toString(), "Warm");
  EXPECT_EQ(root.get(SharedPresetFile::kStackKey)->size(), 2u);
  EXPECT_EQ(root.get(SharedPresetFile::kBundleVersionKey)->toString(), "1.0");
  EXPECT_EQ(root.get(SharedPresetFile::kBundleNameKey)->toString(), "Lumiscope Pro");
  EXPECT_EQ(foundation::PropertyList::parse(SharedPresetFile::bytesForPreset(*warmPreset())), root);
}

TEST(SharedPresetFile, VersionNumbers) {
  // A version becomes major times 10000 plus minor times 100 plus patch: "2.1.3" gives 20000 + 100
  // + 3 = 20103. Parts are not limited to two digits, so "1.100" gives 10000 + 10000 and equals
  // "2.0". A fourth part is ignored. A leading dot is not read as an empty major number: ".5.3"
  // gives 300, where 0, 5 and 3 would have given 503.
  const std::pair<const char*, int64_t> cases[] = {
      {"2.1", 20100},   {"2.1.3", 20103}, {"1.10", 11000}, {"3.0.0.9", 30000},
      {"1.100", 20000}, {"2.0", 20000},   {"", 0},         {"abc", 0},
      {"2b.1", 20100},  {".5.3", 300},    {"1..2", 10000}};
  for (const auto& [version, number] : cases)
    EXPECT_EQ(PresetsSharedLoader::integerFromVersionString(version), number) << version;
  // Absurd parts saturate instead of overflowing.
  const int64_t huge = PresetsSharedLoader::integerFromVersionString("99999999999999999999999.9.9");
  // By the rule above the right-hand version is worth 9999999999, so the limit has to lie beyond
  // that. The next check shows that two different absurd numbers end at the same value.
  EXPECT_GT(huge, PresetsSharedLoader::integerFromVersionString("999999.99.99"));
  EXPECT_EQ(huge, PresetsSharedLoader::integerFromVersionString("999999999999999999999999.9.9"));
}

TEST(PresetsSharedLoader, CleansTypedCodes) {
  // Blanks and punctuation go from the ends only, as the dash kept in "AB-12" shows, and letters
  // are raised to upper case beyond ASCII too. Cleaning does not judge the code: "AB-12" comes out
  // here but is refused later as no checksum.
  const std::pair<const char*, const char*> cases[] = {{" ab12cd34 ", "AB12CD34"},
                                                       {"#ab-12.", "AB-12"},
                                                       {"...", ""},
                                                       {"\tcbf43926\n", "CBF43926"},
                                                       {"é0é", "É0É"}};
  for (const auto& [typed, cleaned] : cases)
    EXPECT_EQ(PresetsSharedLoader::cleanedCode(typed), cleaned) << typed;
}

// Damaged copies of a good file, each under its own checksum so that the reader gets past
// the code check: none may crash, and whatever is accepted is a usable preset.
TEST(SharedPresetFile, DamagedFilesNeverBreakTheReader) {
  // Effect names are looked up while reading, so without registration each copy would fail on its
  // effects and none could be accepted.
  registerAllEffects();
  PostProcessesManager& effects = PostProcessesManager::sharedPostProcessesManager();
  const std::vector<uint8_t> good = SharedPresetFile::bytesForPreset(*warmPreset());
  // A fixed seed gives the same 3000 copies on each run, so a failure can be repeated.
  uint32_t seed = 2024;
  // A linear congruential step that relies on unsigned 32-bit wrap-around. New byte values are
  // taken from the top eight bits, which vary best in such a generator.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    const int edits = 1 + int(next() % 4);
    for (int e = 0; e < edits; ++e) {
      // Taken from the current size at each edit, since earlier edits may have shortened or
      // lengthened the copy; the position is then valid for replacing, erasing and inserting
      // alike.
      const size_t at = next() % bytes.size();
      switch (next() % 3) {
      case 0:
        bytes[at] = uint8_t(next() >> 24);
        break;
      case 1:
        bytes.erase(bytes.begin() + long(at));
        break;
      default:
        bytes.insert(bytes.begin() + long(at), uint8_t(next() >> 24));
        break;
      }
    }
    const std::string code = presetCodeFromCrc32(Crc32(bytes.data(), int64_t(bytes.size())));
    const SharedPresetFile::Reading reading =
        SharedPresetFile::presetFromBytes(bytes, code, "1.0", effects);
    if (!reading.preset) {
      EXPECT_FALSE(reading.failureKey.empty());
      continue;
    }
    ++accepted;
    EXPECT_FALSE(reading.preset->name().empty());
    // What the reader lets through has to pass the same record check, even when the damage landed
    // inside a step.
    for (const Value& record : reading.preset->ppStackArray())
      EXPECT_TRUE(CustomPresetStep::validatedRecord(record)) << record.debugDescription();
  }
  // Without this the test would also pass if each copy were refused, and the checks on accepted
  // presets would never run.
  EXPECT_GT(accepted, 0);
}

// ---- loading -----------------------------------------------------------------------------------

class PresetSharingTest : public ::testing::Test {
protected:
  // Effects are registered before anything else because loads resolve names against them. A server
  // that did not start ends the test here, before its body runs.
  void SetUp() override {
    effects();
    ASSERT_TRUE(server.isRunning()) << "the loopback FTP server did not start";
    // The loopback server is all the network these tests have.
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(true);
    pointAt(server.rootUrl());
    ServiceEndpoints::setOverride(ServiceEndpoints::PresetFtpUser, LoopbackFtpServer::kUser);
    ServiceEndpoints::setOverride(ServiceEndpoints::PresetFtpPassword,
                                  LoopbackFtpServer::kPassword);
  }
  void TearDown() override {
    // Clears each endpoint by number, so an override made inside a single test is undone as well.
    for (int i = 0; i < ServiceEndpoints::Count; ++i)
      ServiceEndpoints::setOverride(ServiceEndpoints::Name(i), std::nullopt);
    services::VAZozuvadAzazi::setNetworkReachabilityOverride(std::nullopt);
  }

  static void pointAt(const std::string& root) {
    ServiceEndpoints::setOverride(ServiceEndpoints::PresetFtpRoot, root);
  }

  // Stores the bytes on the account under their own code, which it returns.
  std::string store(const std::vector<uint8_t>& bytes) {
    // The code is the checksum of exactly these bytes, so files stored this way pass the loader's
    // code check and can fail only for their content.
    const std::string code = presetCodeFromCrc32(Crc32(bytes.data(), int64_t(bytes.size())));
    writeBytes(server.file(code), bytes);
    return code;
  }

  // Runs one load to its end and returns what the delegate heard. `answers` is declared before the
  // loader and so outlives it, which matters because the loader holds its address.
  Answers load(const std::string& code, const std::string& applicationVersion = "1.0") {
    Answers answers;
    PresetsSharedLoader loader(&answers);
    loader.setApplicationVersion(applicationVersion);
    loader.loadPresetWithCode(code);
    EXPECT_TRUE(runUntil([&] { return answers.count > 0; }, 15)) << code;
    // The condition is never true, so this simply pumps the loop a little longer; a second answer
    // would arrive now and break the count below.
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(answers.count, 1);
    return answers;
  }

  // With the real looks linked in, so that presets render as in the application.
  static PostProcessesManager& effects() {
    registerAllEffects();
    return PostProcessesManager::sharedPostProcessesManager();
  }

  LoopbackFtpServer server;
};

// A code must be eight hexadecimal digits after cleaning. "123456789" has nine, "ABCDEFGH" has the
// right length but letters past F, and "..." cleans to nothing. The listener never accepts, so an
// attempt to connect would stay visible as a pending connection.
TEST_F(PresetSharingTest, CodesThatAreNoChecksumNeverReachTheNetwork) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  pointAt("ftp://127.0.0.1:" + std::to_string(listener.serverPort()) + "/");
  for (const char* typed : {"...", "#ab-12.", "123456789", "ABCDEFGH", "CBF/43926", ""}) {
    Answers answers;
    PresetsSharedLoader loader(&answers);
    loader.loadPresetWithCode(typed);
    // Read straight after the call, with no pumping, so the refusal has to be delivered
    // synchronously.
    EXPECT_EQ(answers.failure, text("kStringInvalidPresetCode")) << typed;
    EXPECT_FALSE(loader.isLoading());
  }
  // Called directly, the download takes clean codes only.
  for (const char* raw : {"../1", "cbf43926"}) {
    Answers answers;
    PresetsSharedLoader loader(&answers);
    loader.presetDownloadWithCode(raw);
    EXPECT_EQ(answers.failure, text("kStringInvalidPresetCode")) << raw;
  }
  services::VAZozuvadAzazi::setNetworkReachabilityOverride(false);
  Answers offline;
  PresetsSharedLoader loader(&offline);
  // This code is well formed, so only the missing network can be the reason for the failure.
  loader.loadPresetWithCode("CBF43926");
  EXPECT_EQ(offline.failure, text("kStringNoNetworkConnection"));
  // Gives a stray connection time to reach the listener before the final check.
  runUntil([] { return false; }, 0.3);
  EXPECT_FALSE(listener.hasPendingConnections());
}

// Values out of range are clamped rather than refused: for Explosion, 1000000 ends at the first
// parameter's maximum of 10 and -4 at the second's minimum of 1. The effect's own limits are read
// for the comparison, so the test follows them if they change.
TEST_F(PresetSharingTest, ALoadedPresetHasTheFilesStepsWithinTheirRanges) {
  Array steps{step(kExplosion, 1e6, -4), step("Blur.Sepia", 0.5, 0.5)};
  const std::string code = store(xml(fileFor(steps)));
  // Typed in lower case with blanks around it.
  const Answers answers = load("  " + PresetsSharedLoader::cleanedCode(code) + " ");
  ASSERT_NE(answers.received, nullptr) << answers.failure.value_or("");
  EXPECT_EQ(answers.received->name(), "Shared");
  const Array& loaded = answers.received->ppStackArray();
  ASSERT_EQ(loaded.size(), 2u);
  PostProcess* explosion = effects().postProcessWithName(kExplosion);
  EXPECT_EQ(loaded[0].get(CustomPresetParam1NumberValueKey)->toDouble(),
            explosion->param_1()->max_value());
  EXPECT_EQ(loaded[0].get(CustomPresetParam2NumberValueKey)->toDouble(),
            explosion->param_2()->min_value());
  // The stored name keeps its "Blur." part after loading, although the plain effect is called
  // "Sepia".
  EXPECT_EQ(CustomPresetStep::effectName(loaded[1]), "Blur.Sepia");
  EXPECT_EQ(presetFilesInPrivateFolder(), 0u);
}

// Each file is stored under its true checksum, so the refusal comes from the content and not from
// the code check. Structural damage, a foreign writer and a newer version share one message; an
// unknown effect has its own.
TEST_F(PresetSharingTest, BadFilesAreRefusedWithTheRightMessage) {
  const std::string incompatible = text("kStringIncompatiblePresetText");
  const std::string noEffect = text("kStringNoEffectWithName");
  Value numberName = fileFor({step(kSepia, 0.5, 0.5)});
  numberName[SharedPresetFile::kNameKey] = Value(7);
  Value noName = fileFor({step(kSepia, 0.5, 0.5)});
  noName.remove(SharedPresetFile::kNameKey);
  Value stackNotArray = fileFor({});
  stackNotArray[SharedPresetFile::kStackKey] = Value("Sepia");
  // If the serializer yields no bytes for NaN, the table below uses the handwritten infinity file
  // in this row instead.
  Value nan = fileFor({step(kSepia, std::nan(""), 0.5)});
  Value infinite = fileFor({step(kSepia, 0.5, 0.5)});
  // Written as text so that the infinite value reaches the reader whatever the serializer does
  // with it.
  const std::string infiniteText =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k_preset_name</key>"
      "<string>Shared</string><key>k_preset_pp_stack_array</key><array><dict><key>EffectName"
      "</key><string>Sepia</string><key>Param1NumberValue</key><real>+infinity</real></dict>"
      "</array></dict></plist>";
  TempDir secrets;
  writeBytes(secrets.path() / "secret", bytesOf("SECRET-TEXT"));
  // Declares an external entity that names a real file on disk and uses it as the preset's name,
  // so a parser that resolved it would put "SECRET-TEXT" into a loaded preset.
  const std::string entity =
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY xxe SYSTEM \"file://" +
      (secrets.path() / "secret").string() +
      "\">]><plist version=\"1.0\"><dict><key>k_preset_name</key><string>&xxe;</string>"
      "<key>k_preset_pp_stack_array</key><array><dict><key>EffectName</key>"
      "<string>Sepia</string></dict></array></dict></plist>";
  // "1.0.1" counts as 10001 against the loader's 10000 for "1.0", the smallest step that is too
  // new.
  Value newer = fileFor({step(kSepia, 0.5, 0.5)}, "1.0.1");
  Value foreign = fileFor({step(kSepia, 0.5, 0.5)}, "1.0", "Other Editor");
  Value versionNumber = fileFor({step(kSepia, 0.5, 0.5)});
  // The same version as a number instead of text; the type alone is enough for a refusal.
  versionNumber[SharedPresetFile::kBundleVersionKey] = Value(1.0);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  const Case cases[] = {
      {"empty file", {}, incompatible},
      {"not a property list", bytesOf("Sepia 0.5"), incompatible},
      {"root is an array", xml(Value(Array{Value("Shared")})), incompatible},
      {"name is a number", xml(numberName), incompatible},
      {"no name", xml(noName), incompatible},
      {"no steps", xml(fileFor({})), incompatible},
      {"steps are text", xml(stackNotArray), incompatible},
      {"step is text", xml(fileFor({Value("Sepia")})), incompatible},
      {"NaN parameter", xml(nan).empty() ? bytesOf(infiniteText) : xml(nan), incompatible},
      {"infinite parameter", bytesOf(infiniteText), incompatible},
      {"unknown effect second", xml(fileFor({step(kSepia, 0.5, 0.5), step("Nope", 1, 1)})),
       noEffect},
      {"newer version", xml(newer), incompatible},
      {"another product", xml(foreign), incompatible},
      {"version of the wrong type", xml(versionNumber), incompatible},
      {"oversized", std::vector<uint8_t>(SharedPresetFile::kMaxBytes + 10, ' '), incompatible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answers answers = load(store(c.bytes));
    EXPECT_EQ(answers.received, nullptr);
    EXPECT_EQ(answers.failure, c.message);
  }

  // An external entity is never fetched: the file is refused or keeps no text of it.
  const Answers fromEntity = load(store(bytesOf(entity)));
  // Both outcomes are allowed, refusal or a preset, as long as the file's text does not appear in
  // the name.
  if (fromEntity.received) EXPECT_EQ(fromEntity.received->name().find("SECRET"), std::string::npos);
  EXPECT_EQ(presetFilesInPrivateFolder(), 0u);
}

// A file opens in its own version or a later one. Written by 2.1 (20100), it loads in 2.1 and in
// 2.1.1 (20101) but not in 2.0.9 (20009).
TEST_F(PresetSharingTest, TheWriterAndVersionDecide) {
  const std::string from21 = store(xml(fileFor({step(kSepia, 0.5, 0.5)}, "2.1")));
  EXPECT_NE(load(from21, "2.1").received, nullptr);
  EXPECT_NE(load(from21, "2.1.1").received, nullptr);
  EXPECT_EQ(load(from21, "2.0.9").failure, text("kStringIncompatiblePresetText"));
  // Without a version, the writer is not asked.
  const std::string unversioned = store(xml(fileFor({step(kSepia, 0.5, 0.5)}, "", "Other")));
  EXPECT_NE(load(unversioned).received, nullptr);
}

TEST_F(PresetSharingTest, TransferFailuresSayWhatWentWrong) {
  const std::vector<uint8_t> bytes = xml(fileFor({step(kSepia, 0.5, 0.5)}));
  const std::string code = store(bytes);
  // A file under a code that is not its checksum.
  writeBytes(server.file("1234ABCD"), bytes);
  // The transfer itself succeeds here; the bytes are then rejected because their checksum is not
  // 1234ABCD.
  EXPECT_EQ(load("1234ABCD").failure, text("kStringIncompatiblePresetText"));
  EXPECT_EQ(load("ABCDEF12").failure, text("kStringNoPresetCodeInDatabase"));

  ServiceEndpoints::setOverride(ServiceEndpoints::PresetFtpPassword, "wrong");
  const Answers refused = load(code);
  ASSERT_TRUE(refused.failure);
  // A refused login must not be reported as an unknown code, since the preset does exist on the
  // server. The exact wording is left open.
  EXPECT_NE(refused.failure, text("kStringNoPresetCodeInDatabase"));
  EXPECT_FALSE(refused.failure->empty());

  server.stop();
  // With the server gone, the check asks only that a message arrives, not which one.
  EXPECT_TRUE(load(code).failure);
  EXPECT_EQ(presetFilesInPrivateFolder(), 0u);
}

// The loader is destroyed right after starting, before the loop has run. `answers` lives on in the
// outer scope, so a late callback would be counted and not lost.
TEST_F(PresetSharingTest, DestroyingTheLoaderAbandonsItsLoad) {
  store(xml(fileFor({step(kSepia, 0.5, 0.5)})));
  Answers answers;
  {
    PresetsSharedLoader loader(&answers);
    loader.loadPresetWithCode("CBF43926");
  }
  runUntil([] { return false; }, 0.3);
  EXPECT_EQ(answers.count, 0);
}

// ---- sharing -----------------------------------------------------------------------------------

TEST_F(PresetSharingTest, ASharedPresetLoadsElsewhereWithTheSameStackAndPixels) {
  TempDir here, there;
  CustomPresetsManager mine(here.path().string()), theirs(there.path().string());
  mine.addPreset(warmPreset());
  const auto shared = mine.presetWithName("Warm");

  PresetsShareViewController panel(shared);
  // The file exists as soon as the panel is constructed, before its view is asked for. The path is
  // copied now for the check after the upload.
  const std::string file = panel.presetFilePath();
  ASSERT_FALSE(file.empty());
  // Masked to the permission bits and compared exactly, so any access for group or others fails
  // the test.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Asking for the view is what starts the upload, so it has to come after the checks on the
  // waiting file.
  panel.view();
  EXPECT_TRUE(panel.isUploading());
  EXPECT_FALSE(panel.clipboardButton()->isEnabled());
  ASSERT_TRUE(runUntil([&] { return !panel.presetCodeTextField()->stringValue().empty(); }, 15))
      << panel.statusTextField()->stringValue();
  const std::string code = panel.presetCodeTextField()->stringValue();
  // Once the code is shown, the local copy has done its work and must be gone.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(panel.presetNameTextField()->stringValue(), "Warm");
  const std::vector<uint8_t> uploaded = readBytes(server.file(code));
  // Computed from the bytes that reached the server, so the code shown has to match what others
  // will download.
  EXPECT_EQ(presetCodeFromCrc32(Crc32(uploaded.data(), int64_t(uploaded.size()))), code);
  EXPECT_EQ(foundation::PropertyList::parse(uploaded), panel.presetDictionary());

  panel.clipboardButton()->performClick();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), code);

  const Answers answers = load(code);
  ASSERT_NE(answers.received, nullptr) << answers.failure.value_or("");
  theirs.addPreset(answers.received);
  const auto loaded = theirs.presetWithName("Warm");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ppStackArray(), shared->ppStackArray());

  const auto source = harness::ramp(64, 48);
  const auto original = effects().getProcessedImageForPreset(shared, source);
  const auto again = effects().getProcessedImageForPreset(loaded, source);
  ASSERT_TRUE(original && again);
  const auto a = original->CGImage(), b = again->CGImage();
  ASSERT_TRUE(a && b);
  // Comparing vectors covers the byte counts as well as each byte of the two renderings.
  EXPECT_EQ(std::vector<uint8_t>(a->data(), a->data() + a->byteCount()),
            std::vector<uint8_t>(b->data(), b->data() + b->byteCount()));
}

TEST_F(PresetSharingTest, TheCodeIsEmailedWithTheFixedSubjectAndBody) {
  // Created before the panel so that it is in place when the e-mail button is clicked.
  sharingtest::FakeMailTool mail;
  PresetsShareViewController panel(warmPreset());
  panel.view();
  EXPECT_FALSE(panel.emailButton()->isEnabled()); // nothing to send before the code
  ASSERT_TRUE(runUntil([&] { return !panel.presetCodeTextField()->stringValue().empty(); }, 15));
  const std::string code = panel.presetCodeTextField()->stringValue();
  panel.emailButton()->performClick();
  ASSERT_TRUE(mail.waitForCalls(1));
  const std::vector<std::string> call = mail.calls().front();
  // Returns the argument that follows a flag, or an empty string if the flag is absent or comes
  // last. The end test has to come first, since found + 1 is not valid at the end.
  auto after = [&](const std::string& flag) {
    auto found = std::find(call.begin(), call.end(), flag);
    return found == call.end() || found + 1 == call.end() ? std::string() : *(found + 1);
  };
  EXPECT_EQ(after("--subject"), "Lumiscope Mac Preset Code");
  const std::string body = after("--body");
  // Only the opening and the later sentence are fixed; what stands between them is left open.
  EXPECT_EQ(body.rfind("I just created effects preset with ", 0), 0u) << body;
  EXPECT_NE(
      body.find(" Lumiscope. Feel free to use it on your iDevice by entering this code: " + code),
      std::string::npos)
      << body;
  // Nothing may follow the code, not even a full stop that a reader could copy along with it.
  EXPECT_EQ(body.substr(body.size() - code.size()), code);
  EXPECT_EQ(std::find(call.begin(), call.end(), "--attach"), call.end());
}

TEST_F(PresetSharingTest, AFailedUploadSaysSoAndLeavesNoFile) {
  // Stopped before the panel exists, so its first attempt to connect already fails.
  server.stop();
  PresetsShareViewController panel(warmPreset());
  const std::string file = panel.presetFilePath();
  panel.view();
  // Waits for both signs of the end: the upload flag is down and the panel has let go of its file
  // path. The path copied above still serves for the check on disk.
  ASSERT_TRUE(runUntil([&] { return !panel.isUploading() && panel.presetFilePath().empty(); }, 15));
  // The message may appear a little after the upload ends, so it gets its own wait. The result is
  // not used because the next check reports the actual text on a mismatch.
  runUntil(
      [&] { return panel.statusTextField()->stringValue() == text("kStringPresetShareFailed"); },
      2);
  EXPECT_EQ(panel.statusTextField()->stringValue(), text("kStringPresetShareFailed"));
  EXPECT_TRUE(panel.presetCodeTextField()->stringValue().empty());
  EXPECT_FALSE(panel.clipboardButton()->isEnabled());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PresetSharingTest, WithoutAPresetServerTheUserIsToldSoAndNoCodeIsOffered) {
  // Removing the override brings back the default root; the assertion makes sure that the rest of
  // the test really runs against it.
  ServiceEndpoints::setOverride(ServiceEndpoints::PresetFtpRoot, std::nullopt);
  ASSERT_EQ(ServiceEndpoints::value(ServiceEndpoints::PresetFtpRoot),
            ServiceEndpoints::defaultValue(ServiceEndpoints::PresetFtpRoot));
  PresetsShareViewController panel(warmPreset());
  panel.view();
  // Checked without pumping the loop: the panel has to notice the missing server before it starts
  // an upload.
  EXPECT_FALSE(panel.isUploading());
  EXPECT_EQ(panel.statusTextField()->stringValue(), text("kStringNoPresetServer"));
  EXPECT_NE(text("kStringNoPresetServer").find("No preset server is configured"),
            std::string::npos);
  EXPECT_FALSE(panel.emailButton()->isEnabled());
  EXPECT_FALSE(panel.clipboardButton()->isEnabled());
}

// Uses a second server in stalling mode, with the fixture's login still in force. The pause lets
// the upload begin, and leaving the block destroys the panel in the middle of it; the temporary
// file must go even though the transfer never finished.
TEST_F(PresetSharingTest, ClosingThePanelMidUploadStopsIt) {
  LoopbackFtpServer stalling(LoopbackFtpServer::Stalling);
  ASSERT_TRUE(stalling.isRunning());
  pointAt(stalling.rootUrl());
  std::string file;
  {
    PresetsShareViewController panel(warmPreset());
    file = panel.presetFilePath();
    panel.view();
    runUntil([] { return false; }, 0.3);
  }
  EXPECT_FALSE(fs::exists(file));
}

} // namespace

// ---- the effect browser ------------------------------------------------------------------------

namespace {

// Goes through the effect browser's dialog in two stages with the same OK button: the first press
// fetches the preset for the typed code, the second stores it under the proposed name. The hooks
// installed here are what connect the dialog to the loader.
TEST_F(PresetSharingTest, TheBrowsersPresetCodeDialogOffersTheLoadedPresetForNaming) {
  PresetSharingRegistration::install();
  const std::string code = store(xml(fileFor({step(kSepia, 0.5, 0.5)})));
  TempDir folder;
  CustomPresetsManager presets(folder.path().string());
  appkit::Window window(appkit::Rect(0, 0, 1000, 600), appkit::Window::Borderless);
  SelectPostProcessViewController browser(effects(), presets);
  window.contentView()->addSubview(browser.view());

  browser.addPresetWithShareCodeClick();
  ASSERT_NE(browser.presetsLoader(), nullptr);
  // Typed in lower case, so the dialog path has to go through the same cleaning as a direct load.
  browser.presetCodeTextField()->setString(QString::fromStdString(code).toLower().toStdString());
  browser.currentDialog()->okButtonClick();
  // Disabled while the load runs, so a second press cannot start another one or confirm a preset
  // that is not there yet.
  EXPECT_FALSE(browser.currentDialog()->okButton()->isEnabled());
  ASSERT_TRUE(runUntil([&] { return browser.presetForAdding() != nullptr; }, 15))
      << browser.infoForDialog()->stringValue();
  EXPECT_EQ(browser.presetNameTextField()->string(), "Shared");
  browser.currentDialog()->okButtonClick();
  ASSERT_NE(presets.presetWithName("Shared"), nullptr);
  EXPECT_EQ(presets.presetWithName("Shared")->ppStackArray().size(), 1u);

  // A code nobody shared: the dialog says so and lets the user try again.
  browser.addPresetWithShareCodeClick();
  browser.presetCodeTextField()->setString("ABCDEF12");
  browser.currentDialog()->okButtonClick();
  // The button coming back is the sign that the failure has arrived, and only then is the message
  // worth reading.
  ASSERT_TRUE(runUntil([&] { return browser.currentDialog()->okButton()->isEnabled(); }, 15));
  EXPECT_EQ(browser.infoForDialog()->stringValue(), text("kStringNoPresetCodeInDatabase"));
  browser.closeCurrentDialog();
  // The hooks are global and TearDown does not touch them, so the test removes them itself.
  PresetSharingHooks::uninstall();
}

} // namespace
