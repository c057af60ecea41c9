// demo-service: a stand-in for the back office's web service on 127.0.0.1.
//
//   demo-service [--port N] [--email E] [--password P] [--plain]
//                [--generate TAXNUMBER OPERATIONS TITLES]
//
// Serves the sample assignors (and a generated one when asked) until it is stopped
// with SIGINT or SIGTERM. The operations go gzip-compressed to a client that accepts it,
// unless --plain says to send them as they are. Prints "listening on
// http://127.0.0.1:<port>/api/v1/" once it takes connections.
#include "demo_service.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}
} // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string email = "integracao@backoffice.example.com";
    std::string password = "lupin805$%&";
    bool plain = false;
    ctavrin::demo::Portfolio generated;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (a == "--email" && i + 1 < argc) {
            email = argv[++i];
        } else if (a == "--password" && i + 1 < argc) {
            password = argv[++i];
        } else if (a == "--plain") {
            plain = true;
        } else if (a == "--generate" && i + 3 < argc) {
            generated.taxNumber = argv[++i];
            generated.operations = std::atoi(argv[++i]);
            generated.titlesPerOperation = std::atoi(argv[++i]);
            generated.firstOperationId = 100000;
        } else {
            std::cerr << "usage: demo-service [--port N] [--email E] [--password P] [--plain] "
                         "[--generate TAXNUMBER OPERATIONS TITLES]\n";
            return 2;
        }
    }
    ctavrin::demo::DemoService service(email, password);
    service.addSampleAssignors();
    service.setCompression(!plain);
    if (!generated.taxNumber.empty())
        service.addAssignor(generated);
    try {
        service.start(port);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "listening on " << service.baseUrl() << std::endl;
    while (!stopRequested)
        ::pause();
    service.stop();
    return 0;
}
