/*
 * The launcher's window on GTK: it owns the window, the main loop and the web page, turns toolkit
 * signals (keys, buttons, motion, close, map, page loads) into calls on logic_, and serves the
 * view calls that logic_ and actions_ make to change the page, show messages, minimise or end.
 * DoModal runs OnInitDialog first, which sets the icons, takes the instance lock, sizes the
 * window, starts logic_ from the arguments and creates the page on the waiting page; then it shows
 * the window and runs the loop until endDialog quits it. The page root is loaded only once the
 * window is mapped and the waiting page has finished. runLater and runLoopUntil work on the same
 * default main context; deferred tasks are skipped once the dialog has ended and are removed when
 * it is destroyed.
 */
#include "LauncherDlg.h"

#include "MessageBox.h"
#include "core/DebugTrace.h"
#include "core/Deployment.h"
#include "core/Environment.h"
#include "core/ProgramPaths.h"
#include "core/WebOrigin.h"
#include "crash/CrashHandler.h"

namespace zanth {

namespace {

// Indexes into the whole command line, where index 0 is the program itself.
constexpr int kTypeArgument = 2;
constexpr int kOverrideArgument = 3;
constexpr int kIconSizes[] = {16, 32, 64};
constexpr char kIconResource[] = "/zanth/launcher/icon/zanth-launcher.svg";

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the toolkit's own double-click time and distance and its drag threshold, so the filter
// judges presses by the same limits as the rest of the desktop.
InputFilter toolkitInputFilter() {
    gint time = 0, distance = 0, threshold = 0;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &time, "gtk-double-click-distance",
                 &distance, "gtk-dnd-drag-threshold", &threshold, nullptr);
    return InputFilter(static_cast<std::uint32_t>(time), distance, threshold);
}

Key keyOf(guint keyval) {
    switch (keyval) {
        case GDK_KEY_F4:
            return Key::F4;
        case GDK_KEY_F12:
            return Key::F12;
        case GDK_KEY_Menu:
            return Key::Menu;
        default:
            return Key::Other;
    }
}

// X's numbers of the buttons the filter knows.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// Any other button gives nullopt, and onButtonPress then passes the event on untouched.
std::optional<MouseButton> buttonOf(guint button) {
    switch (button) {
        case GDK_BUTTON_PRIMARY:
            return MouseButton::Left;
        case GDK_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case GDK_BUTTON_SECONDARY:
            return MouseButton::Right;
        case kBackButton:
            return MouseButton::Back;
        case kForwardButton:
            return MouseButton::Forward;
        default:
            return std::nullopt;
    }
}

void setIcons(GtkWindow* window) {
    GList* icons = nullptr;
    for (const int size : kIconSizes) {
        // Each size is rendered from the same SVG resource; a size that fails to load is left out
        // of the list.
        GdkPixbuf* icon = gdk_pixbuf_new_from_resource_at_scale(kIconResource, size, size, TRUE, nullptr);
        if (icon != nullptr) icons = g_list_append(icons, icon);
    }
    gtk_window_set_icon_list(window, icons);
    // The window keeps its own references to the pixbufs, so the list and the references taken
    // here are released at once.
    g_list_free_full(icons, g_object_unref);
}

}  // namespace

// One is allocated on the heap for each runLater call and deleted by the timeout source's destroy
// function; source lets runLaterTask remove its own id from laterSources_.
struct CZANTH_LauncherDlg::LaterTask {
    CZANTH_LauncherDlg* dialog;
    std::function<void()> task;
    guint source = 0;
};

CZANTH_LauncherDlg::CZANTH_LauncherDlg(int argc, const char* const argv[])
    : arguments_(argv, argv + argc),
      actions_(state_, *this),
      logic_(state_, *this, actions_, toolkitInputFilter()),
      wakeup_([this] { logic_.drainNotifications(); }) {
    InstallCrashHandler();
    loop_ = g_main_loop_new(nullptr, FALSE);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Sinking the floating reference makes the dialog an owner, so the window outlives
    // gtk_widget_destroy until the unref in the destructor.
    g_object_ref_sink(window_);
    state_.notifications.setWakeup(wakeup_.wakeup());
}

CZANTH_LauncherDlg::~CZANTH_LauncherDlg() {
    // Removing each pending source runs its destroy function, which deletes the LaterTask, so no
    // task runs against a destroyed dialog.
    for (const guint source : laterSources_) g_source_remove(source);
    // The update thread ends before the window goes.
    state_.patchManager.reset();
    page_.reset();
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    g_main_loop_unref(loop_);
}

std::string CZANTH_LauncherDlg::title() const {
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    // Falls back to kLauncherTitle while no title has been set.
    return title != nullptr ? title : kLauncherTitle;
}

void CZANTH_LauncherDlg::endOtherLaunchers() {
    // The lock stays held in instance_ for the dialog's life; existed() tells endOtherLaunchers
    // whether another instance already held it.
    instance_ = std::make_unique<InstanceLock>(kLauncherVersion);
    const int ended = zanth::endOtherLaunchers(fileNameOf(state_.programPath), instance_->existed());
    if (ended > 0) DebugTrace("[Information] ended %d other launcher(s)\n", ended);
}

void CZANTH_LauncherDlg::OnInitDialog() {
    GtkWindow* window = GTK_WINDOW(window_);
    setIcons(window);
    // Must be set before endOtherLaunchers, which finds the other launchers by this path's file
    // name.
    state_.programPath = programFilePath();
    endOtherLaunchers();

    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
    gtk_widget_set_size_request(window_, kWindowWidth, kWindowHeight);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    // Arguments beyond the command line's end read as empty strings.
    const auto argument = [this](int i) {
        return i < static_cast<int>(arguments_.size()) ? arguments_[i].c_str() : "";
    };
    logic_.initialise(argument(kTypeArgument), argument(kOverrideArgument));
    // The title is taken only after initialise has seen the arguments.
    gtk_window_set_title(window, logic_.title().c_str());
    createPage();

    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "map", G_CALLBACK(onMap), this);
}

void CZANTH_LauncherDlg::createPage() {
    WebPageSetup setup;
    // The bridge takes messages only from the page root's origin and the waiting page's origin.
    setup.bridgeOrigins = {originOf(logic_.pageRoot()), originOf(kWaitingPageUri)};
    setup.typeForPage = typeForPage(state_.environment.type());
    setup.clickIds = ScriptBridge::clickIds();
    setup.certificateFile = deployment::kWebRootCertificate;
    setup.certificateHosts = {hostOf(deployment::kLauncherWebRoot), hostOf(deployment::kDevelopmentWebRoot)};
    page_ = std::make_unique<WebPage>(setup, static_cast<WebPageEvents&>(*this));
    g_signal_connect(page_->widget(), "button-press-event", G_CALLBACK(onButtonPress), this);
    g_signal_connect(page_->widget(), "button-release-event", G_CALLBACK(onButtonRelease), this);
    g_signal_connect(page_->widget(), "motion-notify-event", G_CALLBACK(onMotion), this);
    gtk_container_add(GTK_CONTAINER(window_), page_->widget());
    // Only the waiting page is loaded here; navigateWhenReady loads the page root later.
    page_->load(kWaitingPageUri);
}

int CZANTH_LauncherDlg::DoModal() {
    OnInitDialog();
    gtk_widget_show_all(window_);
    // endDialog may already have run inside OnInitDialog; a quit before the loop runs would be
    // lost, so the loop is then not started at all.
    if (!ended_) g_main_loop_run(loop_);
    return result_;
}

// The page root is loaded once the window is shown and the waiting page
// stands, so the player sees it while the page root arrives.
void CZANTH_LauncherDlg::navigateWhenReady() {
    // navigated_ makes this run once, whichever of map and the waiting page's end comes last.
    if (navigated_ || !shown_ || !waitingPageDone_ || ended_) return;
    navigated_ = true;
    page_->load(logic_.pageRoot());
}

void CZANTH_LauncherDlg::onMap(GtkWidget*, gpointer self) {
    auto* dialog = static_cast<CZANTH_LauncherDlg*>(self);
    dialog->shown_ = true;
    dialog->navigateWhenReady();
}

void CZANTH_LauncherDlg::onLoadFinished(const std::string& uri) {
    // Before navigation only the waiting page is expected; after it, every completed document goes
    // to logic_, which says whether the root text should be read.
    if (!navigated_ && uri == kWaitingPageUri) {
        waitingPageDone_ = true;
        navigateWhenReady();
        return;
    }
    if (logic_.onDocumentComplete(uri))
        page_->readRootText([this](const std::string& text) { logic_.onPageRootText(text); });
}

void CZANTH_LauncherDlg::onLoadFailed(const std::string& uri, bool cancelled) {
    if (!navigated_) {
        waitingPageDone_ = true;  // go on to the page root without it
        navigateWhenReady();
        return;
    }
    // Cancelled loads are not reported to logic_.
    if (!cancelled) logic_.onLoadFailed(uri);
}

void CZANTH_LauncherDlg::onBridgeMessage(const std::string& pageUri, const std::string& json) {
    logic_.onBridgeMessage(pageUri, json);
}

gboolean CZANTH_LauncherDlg::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* dialog = static_cast<CZANTH_LauncherDlg*>(self);
    // Alt counts both when held as a modifier and when an Alt key itself is the key pressed.
    const bool alt = (event->state & GDK_MOD1_MASK) != 0 || event->keyval == GDK_KEY_Alt_L ||
                     event->keyval == GDK_KEY_Alt_R;
    return dialog->logic_.onKey(KeyPress{keyOf(event->keyval), alt}) ? GDK_EVENT_STOP : GDK_EVENT_PROPAGATE;
}

gboolean CZANTH_LauncherDlg::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* dialog = static_cast<CZANTH_LauncherDlg*>(self);
    // The toolkit's own double and triple presses: the filter has seen their first press already.
    if (event->type != GDK_BUTTON_PRESS) return GDK_EVENT_STOP;
    const std::optional<MouseButton> button = buttonOf(event->button);
    if (!button) return GDK_EVENT_PROPAGATE;

    int left = 0, top = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(dialog->window_), &left, &top);
    gtk_window_get_size(GTK_WINDOW(dialog->window_), &width, &height);
    // The press carries screen coordinates and the window's left, top and right edges, so logic_
    // can place it on the window.
    const ButtonPress press{
        *button, event->time, static_cast<int>(event->x_root), static_cast<int>(event->y_root), left,
        top,     left + width};
    switch (dialog->logic_.onButton(press)) {
        case ButtonAction::Swallow:
            return GDK_EVENT_STOP;
        case ButtonAction::DragThenPass:
            // Kept for onMotion, which starts the window move from the press position rather than
            // the current one.
            dialog->dragStartX_ = static_cast<gint>(event->x_root);
            dialog->dragStartY_ = static_cast<gint>(event->y_root);
            return GDK_EVENT_PROPAGATE;
        case ButtonAction::Pass:
            return GDK_EVENT_PROPAGATE;
    }
    // Reached only for a value outside the three handled actions.
    return GDK_EVENT_PROPAGATE;
}

gboolean CZANTH_LauncherDlg::onMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
    auto* dialog = static_cast<CZANTH_LauncherDlg*>(self);
    // A move starts only while the primary button is held and logic_ says this motion begins a
    // drag.
    if ((event->state & GDK_BUTTON1_MASK) != 0 &&
        dialog->logic_.onPointerMotion(static_cast<int>(event->x_root), static_cast<int>(event->y_root)))
        gtk_window_begin_move_drag(GTK_WINDOW(dialog->window_), GDK_BUTTON_PRIMARY, dialog->dragStartX_,
                                   dialog->dragStartY_, event->time);
    return GDK_EVENT_PROPAGATE;
}

gboolean CZANTH_LauncherDlg::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
    // Only the primary button's release is reported.
    if (event->button == GDK_BUTTON_PRIMARY) static_cast<CZANTH_LauncherDlg*>(self)->logic_.onButtonRelease();
    return GDK_EVENT_PROPAGATE;
}

gboolean CZANTH_LauncherDlg::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<CZANTH_LauncherDlg*>(self)->logic_.onCloseRequest();
    return GDK_EVENT_STOP;  // only the close sequence ends the window
}

// ---- LauncherView ----

void CZANTH_LauncherDlg::setElementText(const std::string& id, const std::string& text) {
    page_->setElementText(id, text);
}

bool CZANTH_LauncherDlg::callPageFunction(const std::string& name, const std::string& argument) {
    return page_->callFunction(name, argument);
}

void CZANTH_LauncherDlg::setChecked(const std::string& id, bool checked) { page_->setChecked(id, checked); }

void CZANTH_LauncherDlg::showMessage(const std::string& text, MessageIcon icon,
                                     const MessageOptions& options) {
    // Once ended the window is hidden, so boxes are shown without an owner.
    GtkWindow* owner = options.ownerless || ended_ ? nullptr : GTK_WINDOW(window_);
    showMessageBox(owner, options.title.empty() ? title() : options.title, text, icon, options.topMost);
}

bool CZANTH_LauncherDlg::askYesNo(const std::string& text) {
    return askYesNoBox(ended_ ? nullptr : GTK_WINDOW(window_), title(), text);
}

void CZANTH_LauncherDlg::minimise() { gtk_window_iconify(GTK_WINDOW(window_)); }

// Only the first call counts; later calls keep the first result.
void CZANTH_LauncherDlg::endDialog(int result) {
    if (ended_) return;
    ended_ = true;
    result_ = result;
    gtk_widget_hide(window_);
    g_main_loop_quit(loop_);
}

// Runs the main context, blocking on each iteration, until done() or the timeout; the result is
// done() read once more, so a condition met just as the timer fired still counts. The timer is
// removed only when it has not fired, since a fired one has already removed itself, and removing
// it keeps its callback from writing to timedOut after this frame is gone.
bool CZANTH_LauncherDlg::runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    bool timedOut = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(timeout.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!done() && !timedOut) g_main_context_iteration(nullptr, TRUE);
    if (!timedOut) g_source_remove(timer);
    return done();
}

// The id is erased first because returning G_SOURCE_REMOVE ends the source, so the destructor must
// not remove it again.
gboolean CZANTH_LauncherDlg::runLaterTask(gpointer data) {
    auto* later = static_cast<LaterTask*>(data);
    later->dialog->laterSources_.erase(later->source);
    if (!later->dialog->ended_) later->task();
    return G_SOURCE_REMOVE;
}

// The source owns the LaterTask from here; its id is kept so the destructor can cancel it.
void CZANTH_LauncherDlg::runLater(std::chrono::milliseconds delay, std::function<void()> task) {
    auto* later = new LaterTask{this, std::move(task)};
    later->source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), runLaterTask,
                                       later, [](gpointer data) { delete static_cast<LaterTask*>(data); });
    laterSources_.insert(later->source);
}

}  // namespace zanth
