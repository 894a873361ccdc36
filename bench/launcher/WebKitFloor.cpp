// The floor of the toolkit: the least a WebKitGTK program does to show the
// launcher's page (a window of the launcher's size, an ephemeral store, the
// page's certificate trusted). Prints "loaded" when the document is complete.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4 || !gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "usage: bench_webkit_floor URL CERTIFICATE HOST (with a display)\n");
        return 2;
    }
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], nullptr);
    if (certificate != nullptr)
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[3]);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 680);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) {
                             std::printf("loaded\n");
                             std::fflush(stdout);
                         }
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
