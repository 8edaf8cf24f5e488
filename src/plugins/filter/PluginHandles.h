#pragma once

namespace quorvel {

// The parameters handle (in the record) and the data handle (in the host's data slot),
// made through the host's handle procs and never disposed of by the plug-in.
void CreateParametersHandle();
void CreateDataHandle();
// Locks both into globals().params and globals().data; false (with the result code set)
// when either is missing or cannot be locked.
bool LockHandles();
void UnlockHandles();
void InitParameters();
void InitData();

} // namespace quorvel
