// The two page operations as every launcher decision uses them: an element's
// text (an empty text is not set) and a page function call (a page that
// cannot be called forgets a pending token request, so the start button
// works again).
#pragma once

#include <string>

#include "core/LauncherState.h"
#include "core/LauncherView.h"

namespace zanth {

void setPageElementText(LauncherView& view, const std::string& id, const std::string& text);
bool callPageFunction(LauncherState& state, LauncherView& view, const std::string& name,
                      const std::string& argument = {});

}  // namespace zanth
