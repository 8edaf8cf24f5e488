/*
 * Defines the shared suite objects, each tied to the name and version it is requested by, and
 * releases them together. PluginMain calls unloadAllSuites after each handler, while the host's
 * basic suite pointer is still set in the globals.
 */
#include "plugins/filter/PluginSuites.h"

#include <initializer_list>

namespace quorvel {

// The string and the number together pick the interface, so the type in the angle brackets must
// match that version's layout.
AutoSuite<OpaqueSuite> sPSActionDescriptor("df135115-c769-11d0-8079-00c04fd7ec47", 3);
AutoSuite<OpaqueSuite> sPSActionControl("bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee", 3);
AutoSuite<OpaqueSuite> sPSBasicActionControl("3eb7c480-8797-11d1-8da7-00c04fd5f7ee", 2);
AutoSuite<OpaqueSuite> sPSActionReference("df135117-c769-11d0-8079-00c04fd7ec47", 3);
AutoSuite<OpaqueSuite> sPSActionList("df135116-c769-11d0-8079-00c04fd7ec47", 2);
AutoSuite<OpaqueSuite> sPSRegistry("61e608b0-40fd-11d1-8da3-00c04fd5f7ee", 1);
AutoSuite<UIHooksSuite> sPSUIHooks("Photoshop UIHooks Suite for Plug-ins", 1);
AutoSuite<OpaqueSuite> sPSHandle("Photoshop Handle Suite for Plug-ins", 2);
AutoSuite<OpaqueSuite> sASZString("AS ZString Suite", 1);
AutoSuite<OpaqueSuite> sSPAccess("SP Access Suite", 3);
AutoSuite<GetFileListSuite> sPSFileList("Photoshop GetFileList Suite for Plug-ins", 4);
AutoSuite<OpaqueSuite> sPSBuffer("Photoshop Buffer Suite for Plug-ins", 1);
AutoSuite<OpaqueSuite> sPSChannelProcs("Photoshop ChannelPorts Suite for Plug-ins", 3);
AutoSuite<OpaqueSuite> sSPRuntime("SP Runtime Suite", 5);
AutoSuite<OpaqueSuite> sPSProperty("Photoshop Property Suite for Plug-ins", 1);
AutoSuite<OpaqueSuite> sPSAlias("Photoshop Alias Utility Suite", 1);
AutoSuite<OpaqueSuite> sPSResource("Photoshop Resource Suite for Plug-ins", 3);
AutoSuite<OpaqueSuite> sScripting("JavaScript Scripting Suite", 2);

// A new suite has to be added here as well as defined above; one that is left out would be held
// past the end of the call.
void unloadAllSuites() {
  for (AutoSuite<OpaqueSuite>* suite :
       {&sPSActionDescriptor, &sPSActionControl, &sPSBasicActionControl, &sPSActionReference,
        &sPSActionList, &sPSRegistry, &sPSHandle, &sASZString, &sSPAccess, &sPSBuffer,
        &sPSChannelProcs, &sSPRuntime, &sPSProperty, &sPSAlias, &sPSResource, &sScripting})
    suite->Unload();
  // These two have their own types, so they cannot join the list of OpaqueSuite pointers.
  sPSUIHooks.Unload();
  sPSFileList.Unload();
}

} // namespace quorvel
