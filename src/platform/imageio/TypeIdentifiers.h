#pragma once

#include <string>
#include <vector>

namespace imageio {

inline constexpr const char* kTypeJPEG = "public.jpeg";
inline constexpr const char* kTypePNG = "public.png";
inline constexpr const char* kTypeTIFF = "public.tiff";
inline constexpr const char* kTypeBMP = "com.microsoft.bmp";
inline constexpr const char* kTypeJPEG2000 = "public.jpeg-2000";
inline constexpr const char* kTypeOpenEXR = "com.ilm.openexr-image";
inline constexpr const char* kTypePhotoshop = "com.adobe.photoshop-image";
inline constexpr const char* kTypeDNG = "com.adobe.raw-image";
inline constexpr const char* kTypeCameraRaw = "public.camera-raw-image";

// The types an ImageDestination writes, in the order they are offered.
const std::vector<std::string>& writableTypeIdentifiers();
bool isWritableType(const std::string& type);
bool isRawType(const std::string& type);
// A writable type whose files keep transparency (all but JPEG).
bool holdsTransparency(const std::string& type);

} // namespace imageio
