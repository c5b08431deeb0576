#include "sim/common/loopback_server.h"

#include <chrono>

namespace sim {

std::unique_ptr<httplib::SSLServer> makeLoopbackTlsServer(ServerIdentity& identity) {
    identity = TestCA::shared().issue();
    if (!identity.cert) return nullptr;
    auto server = std::make_unique<httplib::SSLServer>(identity.cert.get(), identity.key.get());
    if (!server->is_valid()) return nullptr;
    return server;
}

int bindLoopback(httplib::Server& server) {
    return server.bind_to_any_port("127.0.0.1");
}

std::thread serveInBackground(httplib::Server& server) {
    return std::thread([&server] { server.listen_after_bind(); });
}

bool waitUntilListening(std::initializer_list<const httplib::Server*> servers) {
    auto allRunning = [&] {
        for (const httplib::Server* s : servers) {
            if (!s->is_running()) return false;
        }
        return true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!allRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return allRunning();
}

void stopServing(httplib::Server* server, std::thread& thread) {
    if (server) server->stop();
    if (thread.joinable()) thread.join();
}

}  // namespace sim
