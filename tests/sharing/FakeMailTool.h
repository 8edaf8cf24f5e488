#pragma once

#include "platform/foundation/MainThread.h"
#include "support/TempDir.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sharingtest {

// A stand-in for the desktop's mail tool, first on PATH while it lives: each call writes its
// arguments one per line (line feeds inside an argument shown as '|') to a record file of
// its own, notes whether the attached file exists while it runs, and ends with the status
// in $FAKE_MAIL_STATUS.
class FakeMailTool {
public:
  FakeMailTool() {
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    record_ = dir_.file("calls");
    std::filesystem::create_directory(record_);
    const std::string tool = dir_.file("xdg-email");
    std::ofstream script(tool);
    script << "#!/bin/sh\n"
           << "out='" << record_ << "/call-'$$\n"
           << "attach=''\n"
           << "prev=''\n"
           << "for a in \"$@\"; do\n"
           << "  printf '%s\\n' \"$a\" | tr '\\n' '|' >> \"$out\"\n"
           << "  printf '\\n' >> \"$out\"\n"
           << "  [ \"$prev\" = --attach ] && attach=\"$a\"\n"
           << "  prev=\"$a\"\n"
           << "done\n"
           << "if [ -f \"$attach\" ]; then echo ATTACHMENT-PRESENT >> \"$out\"; fi\n"
           << "echo END >> \"$out\"\n"
           << "exit ${FAKE_MAIL_STATUS:-0}\n";
    script.close();
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    putOnPath();
    unsetenv("FAKE_MAIL_STATUS");
  }
  ~FakeMailTool() {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("FAKE_MAIL_STATUS");
  }

  void putOnPath() { setenv("PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str(), 1); }
  static void removeFromPath() { setenv("PATH", "/nonexistent", 1); }
  static void failWithStatus(int status) {
    setenv("FAKE_MAIL_STATUS", std::to_string(status).c_str(), 1);
  }

  // Finished calls so far, each a list of its arguments and markers.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> result;
    for (const auto& file : std::filesystem::directory_iterator(record_)) {
      std::ifstream in(file.path());
      std::vector<std::string> call;
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '|') line.pop_back();
        call.push_back(line);
      }
      if (call.empty() || call.back() != "END") continue;
      call.pop_back();
      result.push_back(call);
    }
    return result;
  }
  bool waitForCalls(size_t count) const {
    return foundation::MainThread::runUntil(
        [&] {
          QApplication::processEvents();
          return calls().size() >= count;
        },
        5);
  }

private:
  testsupport::TempDir dir_;
  std::string savedPath_;
  std::string record_;
};

} // namespace sharingtest
