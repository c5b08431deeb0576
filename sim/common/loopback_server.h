#pragma once

// Start-up and shut-down shared by the HTTP(S) simulated servers: each listens on a port the
// kernel picks on 127.0.0.1 and serves on a thread of its own.

#include <initializer_list>
#include <memory>
#include <thread>

#include "sim/common/httplib.h"
#include "sim/common/test_ca.h"

namespace sim {

// An HTTPS server with a certificate the shared test CA issues for the loopback names; null
// when the certificate or the TLS context could not be made. `identity` keeps the certificate.
std::unique_ptr<httplib::SSLServer> makeLoopbackTlsServer(ServerIdentity& identity);

// Binds to a port the kernel picks on 127.0.0.1; the port, or <= 0 when it could not.
int bindLoopback(httplib::Server& server);

// Runs the bound server's accept loop on a new thread.
std::thread serveInBackground(httplib::Server& server);

// Waits up to five seconds until every server listens, as stop() only reaches a server that
// is already listening; true when they all do.
bool waitUntilListening(std::initializer_list<const httplib::Server*> servers);

// Stops the server (when there is one) and joins its thread.
void stopServing(httplib::Server* server, std::thread& thread);

}  // namespace sim
