// service-double: the loopback web service double as a program, for
// benchmarks and manual runs. Prints "listening http://127.0.0.1:PORT" and
// serves until SIGTERM, SIGINT or the end of standard input.
//
//   service-double [--route METHOD PATH STATUS BODY]... [--blob PATH BYTES]
//                  [--sink PATH] [--base PATH] [--kestrova] [--gateway]
//                  [--journal]
//
// --blob answers GET PATH with BYTES binary bytes; --sink answers POST PATH
// with 200 "{}" and keeps no body. --kestrova serves the web service's
// device, moves, settings, rules and timeline resources; --gateway starts
// a second double playing the gateway under "/parvel-dev" behind a
// forward proxy that alone knows the host "service.test" and prints
// "proxy http://127.0.0.1:PORT". --journal prints every answered request
// as "journal: METHOD TARGET STATUS" (credentials as "***"); without it
// the journal is off.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "KestrovaDeviceRoutes.h"
#include "KestrovaRoutes.h"
#include "ParvelRoutes.h"
#include "ServiceDouble.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: service-double [--route METHOD PATH STATUS BODY]... [--blob PATH BYTES] "
               "[--sink PATH] [--base PATH] [--kestrova] [--gateway] [--journal]\n");
  return 2;
}

// Prints the journal entries answered since the last call, in order.
class JournalPrinter {
 public:
  explicit JournalPrinter(const ServiceDouble::Server& server) : mServer(server) {}
  void printNew() {
    for (const auto& entry : mServer.journal()) {
      if (entry.sequence <= mPrinted || !entry.answerEnded) continue;
      std::printf("journal: %s\n", entry.line().c_str());
      mPrinted = entry.sequence;
    }
    std::fflush(stdout);
  }

 private:
  const ServiceDouble::Server& mServer;
  std::uint64_t mPrinted = 0;
};

}  // namespace

int main(int argc, char** argv) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ServiceDouble::Server server;
  bool journal = false, kestrova = false, gateway = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--journal") {
      journal = true;
    } else if (arg == "--kestrova") {
      kestrova = true;
    } else if (arg == "--gateway") {
      gateway = true;
    } else if (arg == "--route" && i + 4 < argc) {
      server.route(argv[i + 1], argv[i + 2],
                   ServiceDouble::Reply::json(std::atoi(argv[i + 3]), argv[i + 4]));
      i += 4;
    } else if (arg == "--blob" && i + 2 < argc) {
      auto blob = std::make_shared<std::string>(std::strtoull(argv[i + 2], nullptr, 10), '\0');
      for (std::size_t k = 0; k < blob->size(); ++k) (*blob)[k] = static_cast<char>(k * 131 + 7);
      ServiceDouble::Reply reply;
      reply.contentType = "application/octet-stream";
      reply.sharedBody = blob;
      server.route("GET", argv[i + 1], reply);
      i += 2;
    } else if (arg == "--sink" && i + 1 < argc) {
      ServiceDouble::Reply reply = ServiceDouble::Reply::json(200, "{}");
      reply.journalBody = false;
      server.route("POST", argv[i + 1], reply);
      i += 1;
    } else if (arg == "--base" && i + 1 < argc) {
      server.setBasePath(argv[++i]);
    } else {
      return usage();
    }
  }
  server.setJournaling(journal);
  std::unique_ptr<ServiceDouble::KestrovaRoutes> kestrovaRoutes;
  std::unique_ptr<ServiceDouble::KestrovaDeviceRoutes> deviceRoutes;
  if (kestrova) {
    kestrovaRoutes = std::make_unique<ServiceDouble::KestrovaRoutes>(server);
    deviceRoutes = std::make_unique<ServiceDouble::KestrovaDeviceRoutes>(server);
  }
  server.start();
  std::printf("listening %s\n", server.url().c_str());
  ServiceDouble::Server gatewayServer;
  gatewayServer.setJournaling(journal);
  std::unique_ptr<ServiceDouble::ParvelRoutes> gatewayRoutes;
  if (gateway) {
    gatewayRoutes = std::make_unique<ServiceDouble::ParvelRoutes>(gatewayServer, "/parvel-dev");
    gatewayServer.start();
    std::printf("proxy http://127.0.0.1:%u\n", static_cast<unsigned>(gatewayServer.startProxy()));
  }
  std::fflush(stdout);
  JournalPrinter printer(server), gatewayPrinter(gatewayServer);

  // Ends on a signal, or when standard input reaches its end.
  for (;;) {
    timespec tick{0, 100 * 1000 * 1000};
    if (journal) {
      printer.printNew();
      gatewayPrinter.printNew();
    }
    if (sigtimedwait(&signals, nullptr, &tick) > 0) break;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) {
      char c;
      if (read(STDIN_FILENO, &c, 1) <= 0) break;
    }
  }
  if (journal) {
    printer.printNew();
    gatewayPrinter.printNew();
  }
  server.stop();
  if (gateway) gatewayServer.stop();
  return 0;
}
