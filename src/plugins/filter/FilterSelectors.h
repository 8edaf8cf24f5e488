#pragma once

namespace quorvel {

// The handlers of the host's calls, run by PluginMain with the globals set.
void DoAbout();
void DoParameters();
void DoPrepare();
void DoStart();
void DoContinue();
void DoFinish();

} // namespace quorvel
