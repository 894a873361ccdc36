// nginx serves only the Linux side's tests: in the Windows build there is
// none, and the one case that needs it is filtered out by name. This keeps
// the download tests linking.
#include "NginxServer.h"

namespace tavotest {

const char* NginxServer::binary() { return nullptr; }

NginxServer::NginxServer(const std::string& workDir, const std::string& root, const std::string& address,
                         uint16_t port)
    : address_(address), port_(port) {
    (void)workDir;
    (void)root;
}

NginxServer::~NginxServer() = default;

std::string NginxServer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

}  // namespace tavotest
