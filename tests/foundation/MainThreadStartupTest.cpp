// Calls handed to the main thread by start-up code, before the application object
// exists, must still run from its event loop, and must not stop later calls from
// waking it. Only a fresh process shows this: the test runs this executable again with
// the probe below, which queues its calls before the application is made.

#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using foundation::MainThread;

namespace {

constexpr const char* kProbeVariable = "LUMI_TEST_QUEUE_BEFORE_APPLICATION";
int g_callsRun = 0;

} // namespace

// The test main makes the application through this hook.
QCoreApplication* lumiCreateApplication(int& argc, char** argv) {
  if (std::getenv(kProbeVariable)) {
    MainThread::perform([] { ++g_callsRun; });
    MainThread::performAfter(0.02, [] { ++g_callsRun; });
  }
  return new QCoreApplication(argc, argv);
}

TEST(MainThreadStartup, DISABLED_ProbeInAFreshProcess) {
  if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "started by the test below";
  MainThread::perform([] { ++g_callsRun; }); // queued once the application exists
  // Only Qt's own event processing: the calls must have been posted to its loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (g_callsRun < 3 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_EQ(g_callsRun, 3);
}

TEST(MainThreadStartup, CallsQueuedBeforeTheApplicationRunFromItsLoop) {
  // fork and exec rather than QProcess: ThreadSanitizer builds follow a plain fork.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    environment.emplace_back(*entry);
  environment.push_back(std::string(kProbeVariable) + "=1");
  std::vector<char*> envp;
  for (auto& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = QCoreApplication::applicationFilePath().toStdString();
  std::string alsoDisabled = "--gtest_also_run_disabled_tests";
  std::string filter = "--gtest_filter=MainThreadStartup.DISABLED_ProbeInAFreshProcess";
  char* argv[] = {program.data(), alsoDisabled.data(), filter.data(), nullptr};

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the probe's own output above says why";
}
