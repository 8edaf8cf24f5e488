// QVLauncherBridge FILE [-QVPluginOriginalImageName NAME] -QVAperturePluginOwner -QVPluginMode
//                  APPLICATION
// Starts APPLICATION with every argument but the last, waits for it to end, and prints one
// line for the edit plug-in: "Apply" when the application changed FILE (it saves the edit
// in place), "Cancel" otherwise. A hang-up (the plug-in was deleted mid-edit) is passed on
// to the application.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

volatile sig_atomic_t g_application = 0;

void passHangUpOn(int) {
  if (g_application > 0) kill(pid_t(g_application), SIGHUP);
}

void forwardHangUps() {
  struct sigaction action {};
  action.sa_handler = passHangUpOn;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  // Nobody may be reading the verdict any more: that is no reason to end abnormally.
  signal(SIGPIPE, SIG_IGN);
}

// A digest of the file's bytes (64-bit FNV-1a) and its size, or nothing when it cannot be read.
std::optional<std::pair<uint64_t, uint64_t>> fingerprint(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  uint64_t hash = 1469598103934665603ull;
  uint64_t size = 0;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    for (size_t i = 0; i < n; ++i)
      hash = (hash ^ chunk[i]) * 1099511628211ull;
    size += n;
  }
  std::fclose(file);
  return std::make_pair(hash, size);
}

// The application's own output goes to standard error: standard output carries nothing but
// the verdict line, which the plug-in reads as its answer.
int runAndWait(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& argument : command)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  g_application = pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: QVLauncherBridge [FILE ...] APPLICATION\n");
    std::puts("Cancel");
    return 2;
  }
  const std::string application = argv[argc - 1];
  std::vector<std::string> command{application};
  for (int i = 1; i < argc - 1; ++i)
    command.push_back(argv[i]);
  // The editable file comes first when the host had a version selected.
  const std::string file = argc > 2 && argv[1][0] != '-' ? argv[1] : std::string();
  const auto before = file.empty() ? std::nullopt : fingerprint(file);
  forwardHangUps();
  if (runAndWait(command) < 0) {
    std::fprintf(stderr, "QVLauncherBridge: cannot start %s\n", application.c_str());
    std::puts("Cancel");
    return 1;
  }
  const auto after = file.empty() ? std::nullopt : fingerprint(file);
  std::puts(before && after && *before != *after ? "Apply" : "Cancel");
  return 0;
}
