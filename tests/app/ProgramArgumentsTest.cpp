// The program as hosts, the desktop and users start it: arguments taken as the system's bytes,
// bad ones refused with a usage status, and automatic processing within the photo's memory.
#include "AppTestSupport.h"

#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PresetArchive.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "sharing/URLEventForwarder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kAutomaticExit = 112;
constexpr int kUsageExit = 2;

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string writePreset(const testsupport::TempDir& dir, const std::string& look) {
  foundation::Value step;
  step[CustomPresetEffectNameKey] = look;
  const std::string path = dir.file(look + ".vxp");
  EXPECT_TRUE(PresetArchive::writePresets(
      {std::make_shared<CustomPreset>(foundation::Array{step}, "Recorded")}, path));
  return path;
}

struct ProgramRun {
  int status = -1; // the exit status; -1 when it did not end normally
  std::string errors;
  long peakKilobytes = 0; // the most resident memory it held
};

// Runs the program with `arguments` as bytes (no QString on the way), in `folder`, with the
// environment changed by `environment` (an empty value removes the variable). A run that
// has not ended after a minute is a hang and killed.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& folder,
                      const std::map<std::string, std::string>& environment = {}) {
  int errors[2];
  if (::pipe(errors) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(errors[1], 2);
    ::close(errors[0]);
    ::close(errors[1]);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    for (const auto& [name, value] : environment)
      value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(LUMISCOPE_PROGRAM)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(LUMISCOPE_PROGRAM, argv.data());
    ::_exit(127);
  }
  ::close(errors[1]);
  ProgramRun run;
  pollfd readable{errors[0], POLLIN, 0};
  char buffer[4096];
  bool hung = false;
  for (ssize_t got = 1; got > 0;) {
    hung = ::poll(&readable, 1, 60000) <= 0;
    got = hung ? 0 : ::read(errors[0], buffer, sizeof buffer);
    if (got > 0) run.errors.append(buffer, size_t(got));
  }
  ::close(errors[0]);
  if (hung) ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.peakKilobytes = usage.ru_maxrss;
  return run;
}

std::vector<std::string> automatic(const std::string& image, const std::string& preset) {
  return {image,  "-QVPhotoshopPluginOwner",      "-QVPluginMode", "-QVPresetPath",
          preset, "-QVShouldProcessAutomatically"};
}

// A copy of the program listening for sign-in callbacks, as an open editor does: it answers
// every address it is handed and counts them.
class CallbackListener {
public:
  explicit CallbackListener(const std::string& path) : path_(path) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(socket_, 4) == 0;
    thread_ = std::thread([this] { answer(); });
  }
  ~CallbackListener() {
    ::shutdown(socket_, SHUT_RDWR);
    ::close(socket_);
    thread_.join();
  }
  bool listening() const { return listening_; }
  int received() const { return received_; }

private:
  void answer() {
    for (int peer; (peer = ::accept(socket_, nullptr, nullptr)) >= 0; ::close(peer)) {
      char byte = 0;
      while (::read(peer, &byte, 1) == 1 && byte != '\n') {
      }
      ++received_;
      [[maybe_unused]] ssize_t written = ::write(peer, "ok\n", 3);
    }
  }

  std::string path_;
  int socket_ = -1;
  bool listening_ = false;
  std::atomic<int> received_{0};
  std::thread thread_;
};

// Every run has a runtime folder of its own, where an editor listens for callbacks.
class ProgramArguments : public ::testing::Test {
protected:
  ProgramArguments() {
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    editor = std::make_unique<CallbackListener>(socket);
  }
  ProgramRun run(const std::vector<std::string>& arguments,
                 std::map<std::string, std::string> environment = {}) {
    environment["XDG_RUNTIME_DIR"] = runtime;
    return runProgram(arguments, dir.path().string(), environment);
  }

  testsupport::TempDir dir;
  const std::string runtime = dir.file("runtime");
  const std::string socket = runtime + "/lumiscope-url-events";
  std::unique_ptr<CallbackListener> editor;
};

TEST_F(ProgramArguments, BadArgumentsAreRefusedWithAUsageStatusAndTheImageLeftAlone) {
  const std::string image = apptest::writePhoto(dir, "Host.jpg", 24, 16);
  const std::string other = apptest::writePhoto(dir, "Other.jpg", 24, 16);
  const std::string preset = writePreset(dir, "Invert Image");
  const std::string before = fileBytes(image);
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const std::vector<Case> cases{
      {{image, "-QVPresetPath", preset, "-QVShouldProcessAutomatically"}, "-QVPluginMode"},
      {{image, "-QVPluginMode", "-QVShouldProcessAutomatically", "-QVPresetPath"},
       "-QVPresetPath needs a value"},
      {{image, other, "-QVPluginMode", "-QVPresetPath", preset, "-QVShouldProcessAutomatically"},
       "Other.jpg"},
      {{image, "-QVPluginMode", "-QVPresetPath", preset, other}, "Other.jpg"},
  };
  for (const Case& c : cases) {
    ProgramRun refused = run(c.arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(refused.status, kUsageExit) << refused.errors;
    EXPECT_NE(refused.errors.find(c.says), std::string::npos) << refused.errors;
    EXPECT_NE(refused.errors.find("--help"), std::string::npos) << refused.errors;
  }
  EXPECT_EQ(fileBytes(image), before);
}

TEST_F(ProgramArguments, WithoutADisplayTheWindowRoadSaysSoInsteadOfAborting) {
  ProgramRun headless =
      run({}, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(headless.status, 1) << headless.errors;
  EXPECT_NE(headless.errors.find("no display"), std::string::npos) << headless.errors;
}

// A name is the system's bytes: neither UTF-8 nor the "lumiscope:" scheme makes it less a file,
// even with an editor waiting for callbacks.
TEST_F(ProgramArguments, AutomaticProcessingTakesAnyExistingFileNameAsTheImage) {
  ASSERT_TRUE(editor->listening());
  const std::string preset = writePreset(dir, "Invert Image");
  for (const std::string name : {std::string("Caf\xe9-\xff.jpg"), std::string("lumiscope:x.jpg")}) {
    const std::string image = apptest::writePhoto(dir, name, 24, 16);
    const std::string before = fileBytes(image);
    ProgramRun done = run(automatic(name, preset));
    EXPECT_EQ(done.status, kAutomaticExit) << done.errors;
    EXPECT_EQ(done.errors.find("unchanged"), std::string::npos) << done.errors;
    EXPECT_NE(fileBytes(image), before) << name;
  }
  EXPECT_EQ(editor->received(), 0);
}

TEST_F(ProgramArguments, AnOverlongSignInAddressIsRefusedWithoutTakingTheCallbackSocket) {
  ASSERT_TRUE(editor->listening());
  struct stat before {};
  ASSERT_EQ(::lstat(socket.c_str(), &before), 0);

  const std::string address =
      "lumiscope://oauth?token=" +
      std::string(size_t(sharing::URLEventForwarder::kMaximumAddressBytes), 'a');
  ProgramRun refused = run({address}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(refused.status, kUsageExit) << refused.errors.substr(0, 500);
  EXPECT_LT(refused.errors.size(), 1000u);
  struct stat after {};
  ASSERT_EQ(::lstat(socket.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the editor's socket was replaced";
  EXPECT_EQ(editor->received(), 0);
}

TEST_F(ProgramArguments, AutomaticProcessingRefusesAFifoAsThePresetAtOnce) {
  const std::string image = apptest::writePhoto(dir, "Host.jpg", 24, 16);
  const std::string before = fileBytes(image);
  const std::string fifo = dir.file("preset.vxp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProgramRun refused = run(automatic(image, fifo));
  EXPECT_EQ(refused.status, kAutomaticExit) << refused.errors;
  EXPECT_NE(refused.errors.find("This is not a file"), std::string::npos) << refused.errors;
  EXPECT_EQ(fileBytes(image), before);
}

// Saved in place at its own size through a look that reads only its own pixel, the photo is
// decoded, rendered and encoded over one picture: the run holds about that picture more
// than one of a tiny photo does, where a whole decode with its copies held over five.
TEST_F(ProgramArguments, AutomaticProcessingHoldsAboutTheDecodedPictureOfAHugePhoto) {
  const std::string preset = writePreset(dir, "Sepia");
  const int width = 9000, height = 6000;
  const std::string huge = apptest::writePhoto(dir, "Huge.jpg", width, height);
  const std::string tiny = apptest::writePhoto(dir, "Tiny.jpg", 24, 16);
  ProgramRun small = run(automatic(tiny, preset));
  ASSERT_EQ(small.status, kAutomaticExit) << small.errors;
  ProgramRun large = run(automatic(huge, preset));
  ASSERT_EQ(large.status, kAutomaticExit) << large.errors;
  ASSERT_EQ(large.errors.find("unchanged"), std::string::npos) << large.errors;
  auto source = imageio::ImageSource::createWithPath(huge);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->propertiesAtIndex(0)["PixelWidth"].toInteger(), width);

  const double decodedPicture = double(width) * height * 3;
  const double held = double(large.peakKilobytes - small.peakKilobytes) * 1024;
  EXPECT_LT(held, 1.5 * decodedPicture) << held / decodedPicture << " decoded pictures";
}

} // namespace
