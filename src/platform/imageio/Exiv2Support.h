#pragma once

namespace imageio {

// Exiv2's one-time set-up: its log silenced (damaged files are reported by us)
// and its XMP parser initialised before any thread uses it.
void prepareExiv2();

} // namespace imageio
