// The Linux side's HTTPS test server for the Windows tests under Wine, which
// have no TLS library for a server of their own: the loopback server with its
// untrusted certificate (self-signed, expired, for another host name),
// answering every request with 200 and "METHOD TARGET". Runs until SIGTERM.
//
//   zanth_loopback_tls_server ADDRESS PORT
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/LoopbackHttpServer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
        return 2;
    }
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // Blocked before the server's threads start, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    try {
        tavotest::ignoreBrokenPipes();
        tavotest::LoopbackHttpServer server(
            [](const tavotest::ReceivedRequest& request, tavotest::ServerConnection& connection) {
                connection.respond(200, "OK", {}, request.method + " " + request.target);
            },
            tavotest::LoopbackHttpServer::Tls::SelfSigned, argv[1],
            static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10)));
        std::printf("listening on %s\n", server.url("/").c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&ending, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zanth_loopback_tls_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
