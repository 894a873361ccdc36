// Modal message boxes of the launcher: GTK dialogs with the icon, text and
// buttons the launcher's decisions ask for.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include "core/LauncherView.h"

namespace zanth {

// `owner` may be null (a box of its own). `title` is the box's title.
void showMessageBox(GtkWindow* owner, const std::string& title, const std::string& text, MessageIcon icon,
                    bool topMost = false);
// Yes and No, with the question icon; Yes is the default button. True for Yes.
bool askYesNoBox(GtkWindow* owner, const std::string& title, const std::string& text);

}  // namespace zanth
