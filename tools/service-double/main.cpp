// service-double: the loopback web service double as a program, for
// benchmarks and manual runs. Prints "listening http://127.0.0.1:PORT" and
// serves until SIGTERM, SIGINT or the end of standard input.
//
//   service-double [--route METHOD PATH STATUS BODY]... [--blob PATH BYTES]
//                  [--sink PATH] [--base PATH]
//
// --blob answers GET PATH with BYTES binary bytes; --sink answers POST PATH
// with 200 "{}" and keeps no body; the journal is off.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ServiceDouble.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: service-double [--route METHOD PATH STATUS BODY]... [--blob PATH BYTES] "
               "[--sink PATH] [--base PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ServiceDouble::Server server;
  server.setJournaling(false);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--route" && i + 4 < argc) {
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
  server.start();
  std::printf("listening %s\n", server.url().c_str());
  std::fflush(stdout);

  // Ends on a signal, or when standard input reaches its end.
  for (;;) {
    timespec tick{0, 100 * 1000 * 1000};
    if (sigtimedwait(&signals, nullptr, &tick) > 0) break;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) {
      char c;
      if (read(STDIN_FILENO, &c, 1) <= 0) break;
    }
  }
  server.stop();
  return 0;
}
