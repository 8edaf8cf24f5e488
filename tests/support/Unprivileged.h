#pragma once

#include <grp.h>
#include <unistd.h>

namespace testsupport {

// Permissions mean nothing to the superuser: a test of an unreadable or read-only file
// running as root first becomes an ordinary user (nobody). Meant for a child process (the
// statement of a death test): there is no way back. True when the process is unprivileged.
inline bool becomeUnprivileged() {
  if (geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
         geteuid() != 0;
}

} // namespace testsupport
