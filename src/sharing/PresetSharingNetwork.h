#pragma once

#include <functional>

// Whether the machine can reach the network, asked before every preset transfer. The
// answer is yes until a real check is installed (the service framework's, or a test's);
// a transfer that cannot connect then fails on its own with libcurl's message.
class PresetSharingNetwork {
public:
  static bool connectedToNetwork();
  // Nothing restores the default answer.
  static void setCheck(std::function<bool()> check);
};
