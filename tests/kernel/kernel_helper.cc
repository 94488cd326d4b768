// Helper program of the kernel-object tests: does, in a process of its own,
// what a second process of the system would do. Commands arrive one per line
// on standard input; each is answered on standard error.
//
//   set-event NAME        sets the named manual-reset event   -> "ok"
//   service-mutex         creates the ServiceMutex and keeps it -> "held" or the error text
//   take-mutex NAME       takes the named mutex, keeps it      -> "taken"
//   create-pipe NAME      creates a byte pipe server instance  -> its error number
//   exit                  ends without releasing anything
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/event.h"
#include "common/exception.h"
#include "common/mutex.h"
#include "platform/pipe.h"
#include "platform/text.h"

int main() {
  std::unique_ptr<ServiceMutex> service;
  std::unique_ptr<Mutex> taken;
  std::vector<std::unique_ptr<platform::PipeServer>> servers;
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      if (line.rfind("set-event ", 0) == 0) {
        Event event(platform::FromUtf8(line.substr(10)), true);
        event.Set();
        std::cerr << "ok" << std::endl;
      } else if (line == "service-mutex") {
        service = std::make_unique<ServiceMutex>();
        std::cerr << "held" << std::endl;
      } else if (line.rfind("take-mutex ", 0) == 0) {
        taken = std::make_unique<Mutex>(platform::FromUtf8(line.substr(11)));
        taken->Wait(0xFFFFFFFF);
        std::cerr << "taken" << std::endl;
      } else if (line.rfind("create-pipe ", 0) == 0) {
        std::unique_ptr<platform::PipeServer> server;
        const win::DWORD error =
            platform::PipeServer::Create(platform::FromUtf8(line.substr(12)), {}, &server);
        servers.push_back(std::move(server));
        std::cerr << error << std::endl;
      } else if (line == "exit") {
        _exit(0);
      }
    } catch (const Exception& e) {
      std::cerr << platform::ToUtf8(e.Message()) << std::endl;
    }
  }
  // Input closed: keep holding until killed (a process that stays alive).
  for (;;) pause();
}
