#pragma once

#include "plugins/filter/AutoSuite.h"

namespace quorvel {

// The host's UI hooks: its event routine comes first.
struct UIHooksSuite {
  void (*processEvent)(void* event);
};

// The host's file-list services: the fourth routine opens an address in the browser.
struct GetFileListSuite {
  void* getFileList;
  void* getBrowserFileSpec;
  void* browseURL;
  int16_t (*browseUrlWithIndexBrowser)(const char* url);
};

// Suites the plug-in can ask the host for; only the UI hooks and the file-list suite are
// used (by the about box), the others stay unacquired.
struct OpaqueSuite {};
extern AutoSuite<OpaqueSuite> sPSActionDescriptor;
extern AutoSuite<OpaqueSuite> sPSActionControl;
extern AutoSuite<OpaqueSuite> sPSBasicActionControl;
extern AutoSuite<OpaqueSuite> sPSActionReference;
extern AutoSuite<OpaqueSuite> sPSActionList;
extern AutoSuite<OpaqueSuite> sPSRegistry;
extern AutoSuite<UIHooksSuite> sPSUIHooks;
extern AutoSuite<OpaqueSuite> sPSHandle;
extern AutoSuite<OpaqueSuite> sASZString;
extern AutoSuite<OpaqueSuite> sSPAccess;
extern AutoSuite<GetFileListSuite> sPSFileList;
extern AutoSuite<OpaqueSuite> sPSBuffer;
extern AutoSuite<OpaqueSuite> sPSChannelProcs;
extern AutoSuite<OpaqueSuite> sSPRuntime;
extern AutoSuite<OpaqueSuite> sPSProperty;
extern AutoSuite<OpaqueSuite> sPSAlias;
extern AutoSuite<OpaqueSuite> sPSResource;
extern AutoSuite<OpaqueSuite> sScripting;

// Gives back every suite acquired during a call: the host's suite broker is only known to
// be there while the host is calling, and a suite kept past that would be released later
// through a broker that may be gone.
void unloadAllSuites();

} // namespace quorvel
