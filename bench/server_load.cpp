// The headless server under clients that take more than their share: bodies
// on "GET /" without the token that never end, answers that nobody reads, and
// huge bodies of tiny parameters. For each, a fresh Olix: its memory before,
// at its peak, while the clients hold on and once they have gone, and how
// long "SELECT 1" waits meanwhile.
//
//   build/bench/bench_server_load [program]
//   (the program built beside it by default; another build for the figures before a change)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client.hpp"
#include "olix_process.hpp"
#include "raw_connection.hpp"
#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using olix::testing_support::Endpoint;
using olix::testing_support::HeadlessOlix;
using olix::testing_support::RawConnection;
using Clock = std::chrono::steady_clock;

// VmRSS or VmHWM (the peak) of a process, in MB.
double memory_mb(unsigned long pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::stod(line.substr(field.size() + 1)) / 1024;
        }
    }
    return 0;
}

// Seconds until "SELECT 1" is answered, or -1 when it is not within 30 s.
double select_one(const Endpoint& endpoint) {
    const auto started = Clock::now();
    const auto reply = olix::testing_support::call(endpoint, "execute", R"({"query":"SELECT 1"})");
    if (reply.body != R"({"ok":[["1"]]})") {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

std::string post(const std::string& path, std::size_t length) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

struct Figures {
    double before = 0;
    double held = 0;
    double select = 0;
    double after = 0;
    double peak = 0;
    double later = 0;  // held, 35 s on
};

void print(const char* what, const Figures& f) {
    std::printf("%-58s %7.0f %7.0f %7.0f %7.0f   %s\n", what, f.before, f.held, f.after, f.peak,
                f.select < 0 ? "no answer in 30 s" : (std::to_string(f.select) + " s").c_str());
    if (f.later > 0) {
        std::printf("%-58s %7s %7.0f\n", "  the same clients 35 s on, still reading nothing", "",
                    f.later);
    }
    std::fflush(stdout);
}

// Clients whose requests are held; `send` sends each one's part, all at
// once, and `settle` after they began the figures are taken.
// A `descriptors` limit other than 0 is set on the program first.
template <class Send>
Figures with_clients(const std::string& program, std::size_t count, int receive_buffer,
                     std::chrono::milliseconds settle, Send send, rlim_t descriptors = 0,
                     bool later = false) {
    olix::testing_support::TempHome home;
    HeadlessOlix olix(program);
    const Endpoint& endpoint = olix.endpoint();
    if (descriptors != 0) {
        const rlimit lowered{descriptors, descriptors};
        ::prlimit(static_cast<pid_t>(olix.pid()), RLIMIT_NOFILE, &lowered, nullptr);
    }
    Figures figures;
    select_one(endpoint);
    figures.before = memory_mb(olix.pid(), "VmRSS");
    {
        std::vector<RawConnection> clients;
        for (std::size_t i = 0; i < count; ++i) {
            clients.emplace_back(endpoint.port, receive_buffer);
        }
        std::vector<std::thread> senders;
        for (RawConnection& client : clients) {
            senders.emplace_back([&] {
                if (client.connected(5s)) {
                    send(endpoint, client);
                }
            });
        }
        std::this_thread::sleep_for(settle);
        figures.select = select_one(endpoint);
        figures.held = memory_mb(olix.pid(), "VmRSS");
        if (later) {
            std::this_thread::sleep_for(35s);
            figures.later = memory_mb(olix.pid(), "VmRSS");
        }
        for (std::thread& sender : senders) {
            sender.join();
        }
    }
    std::this_thread::sleep_for(2s);
    figures.after = memory_mb(olix.pid(), "VmRSS");
    figures.peak = memory_mb(olix.pid(), "VmHWM");
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : OLIX_BINARY;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    std::printf("%-58s %7s %7s %7s %7s   %s\n", "MB of RSS", "before", "held", "after", "peak",
                "SELECT 1 while held");

    const std::string mib(1 << 20, 'x');
    // Bodies on the page's document: 16 clients that send 48 MiB of 64 MiB each.
    print("16 x GET / with 48 MiB of a 64 MiB body, no token",
          with_clients(program, 16, 0, 2s, [&](const Endpoint& endpoint, RawConnection& client) {
              client.write(
                  endpoint.fill("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                "Content-Length: 67108864\r\n\r\n"));
              for (int i = 0; i < 48 && client.write(mib, 2s); ++i) {
              }
          }));

    // As many of them as the descriptors leave room for, and more.
    const std::string part(64 * 1024, 'x');
    print("800 x GET / with 64 KiB of a 64 MiB body, 1,024 descriptors",
          with_clients(
              program, 800, 0, 1s,
              [&](const Endpoint& endpoint, RawConnection& client) {
                  client.write(endpoint.fill("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                             "Content-Length: 67108864\r\n\r\n"),
                               1s);
                  client.write(part, 1s);
              },
              1024));

    // Answers of 200 MB to clients with a small receive buffer that read nothing.
    const std::string big = R"j({"query":"SELECT printf('%.*c', 200000000, 'x')"})j";
    print("6 x an answer of 200 MB that is never read",
          with_clients(
              program, 6, 4096, 6s,
              [&](const Endpoint& endpoint, RawConnection& client) {
                  client.write(endpoint.fill(post("/ipc/execute", big.size()) + big));
              },
              0, true));

    // Bodies of 63 MiB of one-letter parameters, sent at once.
    std::string tiny = R"({"query":"SELECT 1","params":["a")";
    while (tiny.size() < (std::size_t{63} << 20)) {
        tiny += R"(,"a")";
    }
    tiny += "]}";
    print("3 x a 63 MiB body of one-letter parameters",
          with_clients(program, 3, 0, 500ms, [&](const Endpoint& endpoint, RawConnection& client) {
              client.write(endpoint.fill(post("/ipc/execute", tiny.size()) + tiny), 20s);
          }));
    return 0;
}
