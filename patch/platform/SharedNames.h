// Names that parts built apart must spell alike: the download and the
// installer agree on the resume record beside a patch file, the library and
// the publisher's patch service on the header that carries the unique id.
#pragma once

namespace tavo {

// The download's resume record is the patch file's path plus this suffix;
// the installer deletes it together with a damaged patch.
inline constexpr char kInfoSuffix[] = ".info";

// The version check's answer carries the unique id in this header; the token
// request and the patch file request send it back in the same one.
inline constexpr char kUniqueIdHeader[] = "X-Patch-Unique-Id";

}  // namespace tavo
