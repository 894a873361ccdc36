// The local waiting page, compiled into the program: a URI scheme of ours
// answered from the program's resources (the web process cannot read
// resource:/// addresses itself).
#pragma once

#include <webkit2/webkit2.h>

namespace zanth {

// Serves "SCHEME://waiting/PATH" from the resource "/zanth/launcher/waiting/PATH";
// `scheme` must outlive the context (a literal).
void registerResourceScheme(WebKitWebContext* context, const char* scheme);

}  // namespace zanth
