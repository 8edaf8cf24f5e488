/*
 * Exercises a settings store backed by a binary property list: typed reads, registered fallbacks,
 * saving and reloading, damaged or unreadable files, file modes and secret keys. Most tests share
 * a fixture that supplies a path inside a temporary folder, and each builds its own store over it,
 * so what one object wrote can be read by the next. To show that a value reached the disk, a test
 * saves and then either reloads or opens a second object, since memory alone could answer
 * otherwise. The two tests about missing permissions run in a child process, so the dropped
 * privileges end with it.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SecretStore.h"

#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>

using foundation::Array;
using foundation::Dictionary;
using foundation::UserDefaults;
using foundation::Value;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
  // Has to stay above path_: members are initialised in declaration order, and path_ is built from
  // this folder.
  testsupport::TempDir dir_;
  // Tests that write this file by hand create its parent folders first; those that go through
  // synchronize() leave that to the store.
  std::string path_ = dir_.file("config/lumiscope/defaults.plist");
};

} // namespace

TEST_F(UserDefaultsTest, TypedGettersAndTheirFallbacks) {
  UserDefaults defaults(path_);
  defaults.setObject(Value("3.75"), "text number");
  defaults.setObject(Value("YES"), "text yes");
  defaults.setDouble(2.5, "real");
  defaults.setInteger(7, "integer");
  defaults.setBool(true, "bool");
  defaults.setObject(Value(Array{Value(1)}), "array");
  defaults.setObject(Value(Dictionary{{"a", Value(1)}}), "dictionary");

  // One row holds what each getter must answer for the same key. A null text skips the string
  // check for that row.
  struct Case {
    const char* key;
    int64_t integer;
    double real;
    bool boolean;
    const char* text;
  };
  // "3.75" reads as integer 3 by truncation, as 3.75 for a real and as true for a boolean. "YES"
  // holds no number, so both numbers are 0 while the boolean is still true.
  const Case cases[] = {
      {"missing", 0, 0.0, false, ""},         {"integer", 7, 7.0, true, "7"},
      {"real", 2, 2.5, true, "2.5"},          {"bool", 1, 1.0, true, nullptr},
      {"text number", 3, 3.75, true, "3.75"}, {"text yes", 0, 0.0, true, "YES"},
      {"array", 0, 0.0, false, ""},           {"dictionary", 0, 0.0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(defaults.integerForKey(c.key), c.integer);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.key), c.real);
    EXPECT_FLOAT_EQ(defaults.floatForKey(c.key), float(c.real));
    EXPECT_EQ(defaults.boolForKey(c.key), c.boolean);
    if (c.text) {
      EXPECT_EQ(defaults.stringForKey(c.key), c.text);
    }
  }
  EXPECT_EQ(defaults.arrayForKey("array").size(), 1u);
  // Asking for the wrong container type gives an empty container, the same answer as for a missing
  // key.
  EXPECT_TRUE(defaults.arrayForKey("dictionary").empty());
  EXPECT_EQ(defaults.dictionaryForKey("dictionary").count("a"), 1u);
  EXPECT_TRUE(defaults.dictionaryForKey("missing").empty());
  // A getter's 0 or false cannot tell a missing key from a stored zero; hasKey and objectForKey
  // can.
  EXPECT_FALSE(defaults.hasKey("missing"));
  EXPECT_FALSE(defaults.objectForKey("missing").has_value());
}

TEST_F(UserDefaultsTest, RegisteredValuesAreFallbacksNeverWritten) {
  UserDefaults defaults(path_);
  defaults.registerDefaults({{"k_Preview_Quality", Value(2)}, {"shown", Value(true)}});
  defaults.registerDefaults({{"shown", Value(false)}}); // later registrations win
  // The second registration named only "shown", so finding this key shows that registrations are
  // merged, not replaced as a whole.
  EXPECT_TRUE(defaults.hasKey("k_Preview_Quality"));
  EXPECT_EQ(defaults.integerForKey("k_Preview_Quality"), 2);
  EXPECT_FALSE(defaults.boolForKey("shown"));

  // A set value hides the registered one: 3 is read instead of 2 until the key is removed.
  defaults.setInteger(3, "k_Preview_Quality");
  EXPECT_EQ(defaults.integerForKey("k_Preview_Quality"), 3);
  defaults.removeObjectForKey("k_Preview_Quality");
  EXPECT_EQ(defaults.integerForKey("k_Preview_Quality"), 2); // the registered value shows again
  ASSERT_TRUE(defaults.synchronize());
  // Two keys are still registered here, yet the representation is empty, because it leaves
  // registered values out.
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
}

TEST_F(UserDefaultsTest, SynchronizedValuesSurviveARestartUnsavedOnesDoNot) {
  UserDefaults defaults(path_);
  defaults.setBool(true, "Sepia_fav");
  defaults.setFloat(0.25f, "SepiaPostProcessParam_1");
  foundation::Error error;
  ASSERT_TRUE(defaults.synchronize(&error)) << error.message;
  // Set after the save, so this change exists in memory alone when the reload comes.
  defaults.setBool(true, "unsaved");
  defaults.registerDefaults({{"registered", Value(1)}});

  // Plays the part of a restart: pending changes and registrations are dropped and the file is
  // read again. Registered defaults therefore have to be registered anew after each start.
  defaults.reloadForTesting();
  EXPECT_TRUE(defaults.boolForKey("Sepia_fav"));
  EXPECT_FLOAT_EQ(defaults.floatForKey("SepiaPostProcessParam_1"), 0.25f);
  EXPECT_FALSE(defaults.hasKey("unsaved"));
  EXPECT_FALSE(defaults.hasKey("registered"));

  // A second object over the same file reads the same values: the file is binary plist.
  UserDefaults other(path_);
  EXPECT_TRUE(other.boolForKey("Sepia_fav"));
  auto root = foundation::PropertyList::readFile(path_);
  ASSERT_TRUE(root && root->isDictionary());
  std::ifstream in(path_, std::ios::binary);
  // Sized beforehand, because read() fills the string's own buffer and does not grow it.
  std::string magic(6, '\0');
  in.read(magic.data(), 6);
  EXPECT_EQ(magic, "bplist");
}

TEST_F(UserDefaultsTest, UnsavedChangesAreWrittenWhenTheObjectGoes) {
  {
    // No synchronize() is called here. The destructor does the writing, so this scope must close
    // before the second object reads the file.
    UserDefaults defaults(path_);
    defaults.setInteger(5, "late");
  }
  UserDefaults reopened(path_);
  EXPECT_EQ(reopened.integerForKey("late"), 5);
}

TEST_F(UserDefaultsTest, FailedWriteReportsAnErrorAndKeepsTheChangesUnsaved) {
  UserDefaults defaults(path_);
  // Made after the object is built, so that construction finds no file and the write is what meets
  // the obstacle. The entry inside keeps the folder from being empty, so it cannot simply be
  // removed or replaced.
  std::filesystem::create_directories(path_ + "/blocked"); // a folder where the file goes
  defaults.setInteger(2, "version");
  foundation::Error error;
  EXPECT_FALSE(defaults.synchronize(&error));
  EXPECT_FALSE(error.message.empty());
  // A failed save leaves the new value readable from memory.
  EXPECT_EQ(defaults.integerForKey("version"), 2);
  std::filesystem::remove_all(path_);
  EXPECT_TRUE(defaults.synchronize()); // still unsaved, so a later write succeeds
  // Without the reload, the 2 below could still come from memory rather than from the second save.
  defaults.reloadForTesting();
  EXPECT_EQ(defaults.integerForKey("version"), 2);
}

TEST_F(UserDefaultsTest, ValueAFileCannotHoldIsRefusedAndOtherChangesStillSave) {
  UserDefaults defaults(path_);
  defaults.setObject(Value(Dictionary{{"EffectName", Value("Sepia")}}), "last step");
  // Neither can be stored: one has a null inside a dictionary, the other a NUL inside a string.
  // The explicit length 3 matters, as the text would otherwise end at the NUL and be a plain "a".
  const Value unstorable[] = {
      Value(Dictionary{{"EffectName", Value("Sepia")}, {"Param1NumberValue", Value()}}),
      Value(Array{Value(std::string("a\0b", 3))}),
  };
  // Both go to a key that already holds a good value, so the last check can tell a refusal from an
  // overwrite.
  for (const Value& value : unstorable)
    defaults.setObject(value, "last step");
  defaults.setObject(Value(1), std::string("key\0with NUL", 13));
  defaults.setInteger(4, "k_Preview_Quality");

  foundation::Error error;
  // The save has to succeed: refused values must not hold up the valid change made after them.
  ASSERT_TRUE(defaults.synchronize(&error)) << error.message;
  defaults.reloadForTesting();
  EXPECT_EQ(defaults.integerForKey("k_Preview_Quality"), 4);
  EXPECT_EQ(defaults.dictionaryForKey("last step"),
            (Dictionary{{"EffectName", Value("Sepia")}})); // the earlier value stays
}

TEST_F(UserDefaultsTest, DamagedFileIsSetAsideAndDefaultsStartEmpty) {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  // Starts with the header of a binary property list, but what follows is not one.
  std::ofstream(path_) << "bplist00 this is not a property list";
  UserDefaults defaults(path_);
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  EXPECT_TRUE(std::filesystem::exists(path_ + ".damaged"));
  defaults.setBool(true, "fresh");
  // Setting the damaged file aside frees the path, so new settings can be saved there at once.
  EXPECT_TRUE(defaults.synchronize());
}

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty string, which then
// fails the comparison with the expected text.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(UserDefaultsTest, ASecondDamagedFileDoesNotReplaceTheFirstOneSetAside) {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  for (const char* damage : {"bplist00 first", "bplist00 second"}) {
    std::ofstream(path_) << damage;
    // Construction alone reads the file and sets it aside, which leaves the path free for the next
    // pass.
    UserDefaults defaults(path_);
  }
  EXPECT_EQ(contents(path_ + ".damaged"), "bplist00 first");
  EXPECT_EQ(contents(path_ + ".damaged-2"), "bplist00 second");
}

// The child exits 0 when all held; what failed goes to standard error.
#define CHILD_CHECK(condition)                                                                     \
  if (!(condition)) {                                                                              \
    std::fprintf(stderr, "failed: %s\n", #condition);                                              \
    std::exit(1);                                                                                  \
  }

TEST_F(UserDefaultsTest, AnUnreadableFileIsLeftInPlaceAndNeverWrittenOver) {
  // In this style the child starts the test program afresh and runs this test up to EXPECT_EXIT,
  // so the setup before that point runs in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    UserDefaults defaults(path_);
    defaults.setInteger(7, "kept");
    ASSERT_TRUE(defaults.synchronize());
  }
  // Taken before the mode changes, to compare byte for byte at the end.
  const std::string saved = contents(path_);
  // The folders are opened to everyone so that the file's own mode is the one obstacle the child
  // meets.
  chmod(dir_.path().c_str(), 0777);
  for (const char* folder : {"config", "config/lumiscope"})
    chmod(dir_.file(folder).c_str(), 0777);
  // Mode 0 does not stop root, which is why the child gives up its privileges before opening the
  // file.
  chmod(path_.c_str(), 0);
  // The exit code carries the child's own checks and its standard error the reports. Finding "not
  // be kept" twice would mean that the second failed save was reported again.
  EXPECT_EXIT(
      {
        CHILD_CHECK(testsupport::becomeUnprivileged());
        UserDefaults defaults(path_);
        defaults.setInteger(1, "changed");
        CHILD_CHECK(!defaults.synchronize());
        CHILD_CHECK(!defaults.synchronize()); // reported once, not twice
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::ContainsRegex("left as it is"),
                     testing::Not(testing::ContainsRegex("not be kept.*not be kept"))));
  // A file that cannot be read must not be taken for a damaged one.
  EXPECT_FALSE(std::filesystem::exists(path_ + ".damaged"));
  // Reading is allowed again first, or contents() would give an empty string for an ordinary user.
  chmod(path_.c_str(), 0600);
  EXPECT_EQ(contents(path_), saved);
}

TEST_F(UserDefaultsTest, AReadOnlySettingsFolderIsReportedOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  // Created before its mode is changed, since the store is to meet a folder that exists but takes
  // no new files.
  std::filesystem::create_directories(folder);
  chmod(dir_.path().c_str(), 0777);
  chmod(dir_.file("config").c_str(), 0777);
  // Mode 0555 lets everyone list and enter the folder but create nothing in it.
  chmod(folder.c_str(), 0555);
  EXPECT_EXIT(
      {
        CHILD_CHECK(testsupport::becomeUnprivileged());
        UserDefaults defaults(path_);
        for (int change = 0; change < 3; ++change) {
          // Each pass makes a new change, so three saves fail and the message must still appear
          // once.
          defaults.setInteger(change, "changed");
          CHILD_CHECK(!defaults.synchronize());
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::ContainsRegex("will not be kept"),
                     testing::Not(testing::ContainsRegex("not be kept.*not be kept"))));
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReaders) {
  UserDefaults defaults(path_);
  std::vector<std::thread> threads;
  // Each thread writes its own key while all of them read key0. The thread number is captured by
  // value, because the loop goes on changing it while the threads run.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        defaults.setInteger(i, "key" + std::to_string(t));
        (void)defaults.integerForKey("key0");
        // Saves at 0, 50, 100 and 150, so saving overlaps with the other threads' writes. Changes
        // after the last of these wait for the save that follows the joins.
        if (i % 50 == 0) defaults.synchronize();
      }
    });
  for (auto& th : threads)
    th.join();
  ASSERT_TRUE(defaults.synchronize());
  defaults.reloadForTesting();
  // 199 is the last number each loop writes, so any other value would be a lost or stale write.
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(defaults.integerForKey("key" + std::to_string(t)), 199);
}

TEST(StandardUserDefaults, LivesUnderTheConfigurationHome) {
  testsupport::TempDir home;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(saved, nullptr) << "the test main points the configuration home at a temporary folder";
  // Copied, because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string previous = saved;
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  auto& defaults = UserDefaults::standardUserDefaults();
  // The standard object is shared by the whole process and may already have another path; the
  // reset makes it follow the changed variable.
  defaults.resetForTesting();
  EXPECT_EQ(defaults.filePath(), home.file("lumiscope/defaults.plist"));
  defaults.setBool(true, "k");
  ASSERT_TRUE(defaults.synchronize());
  EXPECT_TRUE(std::filesystem::exists(home.file("lumiscope/defaults.plist")));
  // The variable is restored before the reset, so that later users of the shared object get the
  // earlier folder back.
  setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  defaults.resetForTesting();
  EXPECT_FALSE(defaults.hasKey("k"));
}

namespace {

// Returns the nine permission bits. If stat fails, a test failure is recorded and the zeroed
// structure gives mode 0.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

} // namespace

// Other users of the machine can read neither the settings nor the folder they are in: a
// new file, and one an earlier version left readable.
TEST_F(UserDefaultsTest, TheFileIsPrivateToItsUser) {
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  {
    UserDefaults defaults(path_);
    defaults.setBool(true, "k");
    ASSERT_TRUE(defaults.synchronize());
  }
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);

  chmod(path_.c_str(), 0644);
  chmod(folder.c_str(), 0755);
  UserDefaults reopened(path_);
  EXPECT_EQ(modeOf(path_), 0600u) << "tightened when read";
  // Reading has already tightened the file; the folder's mode is checked only after this save.
  reopened.setBool(false, "k");
  ASSERT_TRUE(reopened.synchronize());
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
}

// Secret keys are read and written like any other, but their values live in the secret
// store; values of them already in the file move there when the keys are registered.
TEST_F(UserDefaultsTest, SecretKeysLiveInTheSecretStoreNeverInTheFile) {
  {
    // Opened without a secret store, so the token goes into the ordinary file as plain text.
    UserDefaults old(path_);
    old.setString("old-token", "service.token");
    old.setString("kept", "plain");
    ASSERT_TRUE(old.synchronize());
  }
  foundation::SecretStore secrets("test", dir_.file("secrets/secrets.plist"), false);
  // The store is passed by address and declared first, so it is destroyed after the settings
  // object that uses it.
  UserDefaults defaults(path_, &secrets);
  defaults.registerSecretKeys({"service.token", "service.password"});
  EXPECT_EQ(defaults.stringForKey("service.token"), "old-token");
  EXPECT_EQ(secrets.secretForKey("service.token"), "old-token");
  defaults.setString("p4ssw0rd", "service.password");
  EXPECT_EQ(defaults.stringForKey("service.password"), "p4ssw0rd");
  defaults.setBool(true, "other");
  ASSERT_TRUE(defaults.synchronize());

  const auto onDisk = foundation::PropertyList::readFile(path_);
  ASSERT_TRUE(onDisk && onDisk->isDictionary());
  EXPECT_EQ(onDisk->asDictionary()->count("service.token"), 0u);
  EXPECT_EQ(onDisk->asDictionary()->count("service.password"), 0u);
  EXPECT_EQ(onDisk->asDictionary()->count("plain"), 1u);
  // Secrets stay out of the exported dictionary too, although stringForKey returns them.
  EXPECT_EQ(defaults.dictionaryRepresentation().count("service.password"), 0u);

  defaults.removeObjectForKey("service.password");
  // Drops what the secret store holds in memory, so the checks below depend on what it has kept on
  // disk.
  secrets.reloadForTesting();
  EXPECT_FALSE(defaults.hasKey("service.password"));
  EXPECT_EQ(defaults.stringForKey("service.token"), "old-token") << "read back after a restart";
}
