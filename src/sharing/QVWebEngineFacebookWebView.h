#pragma once

#include "sharing/QVFacebookWebView.h"

#include <memory>

namespace sharing {

// The sign-in browser of a build with the web engine: a private (off-the-record) profile,
// so nothing of the sign-in outlives the panel. Nothing in a build without it, and nothing
// in a process whose application was made without Qt::AA_ShareOpenGLContexts (the engine
// cannot start there).
std::unique_ptr<QVFacebookWebView> makeWebEngineFacebookWebView();

} // namespace sharing
