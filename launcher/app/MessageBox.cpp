/*
 * Builds and runs one blocking GTK dialog behind both public calls. runBox lays out an icon beside
 * a wrapped label, waits in gtk_dialog_run until a button is pressed or the box is closed, then
 * destroys the dialog and returns the response. showMessageBox ignores that response. askYesNoBox
 * returns true only for Yes, so closing the box counts as No.
 */
#include "MessageBox.h"

#include "core/DebugTrace.h"

namespace zanth {

namespace {

// Button labels as the Korean system shows them.
constexpr char kOkLabel[] = "확인";
constexpr char kYesLabel[] = "예";
constexpr char kNoLabel[] = "아니요";
constexpr int kBoxSpacing = 16;
constexpr int kBoxBorder = 18;
constexpr int kTextWidthChars = 48;

// Maps each MessageIcon to an icon-theme name; a value outside the enum falls back to the
// information icon.
const char* iconName(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return "dialog-error";
        case MessageIcon::Warning:
            return "dialog-warning";
        case MessageIcon::Information:
            return "dialog-information";
        case MessageIcon::Question:
            return "dialog-question";
    }
    return "dialog-information";
}

enum class Buttons { Ok, YesNo };

int runBox(GtkWindow* owner, const std::string& title, const std::string& text, MessageIcon icon,
           Buttons buttons, bool topMost) {
    DebugTrace("[Information] message box: %s\n", text.c_str());
    // The box is modal only against an owner; without one it stands alone and is centred on the
    // screen instead of on a parent.
    const GtkDialogFlags flags = owner != nullptr ? GTK_DIALOG_MODAL : static_cast<GtkDialogFlags>(0);
    GtkWidget* box =
        buttons == Buttons::YesNo
            ? gtk_dialog_new_with_buttons(title.c_str(), owner, flags, kYesLabel, GTK_RESPONSE_YES, kNoLabel,
                                          GTK_RESPONSE_NO, nullptr)
            : gtk_dialog_new_with_buttons(title.c_str(), owner, flags, kOkLabel, GTK_RESPONSE_OK, nullptr);
    // With a default response set, Enter chooses Yes or OK without a click.
    gtk_dialog_set_default_response(GTK_DIALOG(box),
                                    buttons == Buttons::YesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    gtk_window_set_position(GTK_WINDOW(box),
                            owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    if (topMost) gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kBoxSpacing);
    gtk_container_set_border_width(GTK_CONTAINER(row), kBoxBorder);
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name(iconName(icon), GTK_ICON_SIZE_DIALOG),
                       FALSE, FALSE, 0);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Wrapping at a 48-character maximum keeps a long text from widening the box, which cannot be
    // resized.
    gtk_label_set_max_width_chars(GTK_LABEL(label), kTextWidthChars);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
    gtk_widget_show_all(box);
    gtk_window_present(GTK_WINDOW(box));

    // gtk_dialog_run spins a nested main loop, so the program's other sources keep being
    // dispatched while the box waits.
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return response;
}

}  // namespace

void showMessageBox(GtkWindow* owner, const std::string& title, const std::string& text, MessageIcon icon,
                    bool topMost) {
    runBox(owner, title, text, icon, Buttons::Ok, topMost);
}

bool askYesNoBox(GtkWindow* owner, const std::string& title, const std::string& text) {
    return runBox(owner, title, text, MessageIcon::Question, Buttons::YesNo, false) == GTK_RESPONSE_YES;
}

}  // namespace zanth
