#include "shell/instance_lock.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "common/log.hpp"
#include "common/private_dir.hpp"

namespace olix::shell {

namespace {

constexpr std::string_view request_line = "show\n";
constexpr std::string_view answer_line = "shown\n";
// A request is one short line; a peer that sends more is not one of ours.
constexpr std::size_t longest_request = 64;
// Starts come one at a time; past this many at once, later ones wait in the
// listening queue until one of these is done.
constexpr std::size_t most_requests = 8;
// A start sends its line at once: a connection silent for longer is nobody's
// start, and must not keep the real ones waiting.
constexpr guint request_wait_ms = 2000;
constexpr int answer_wait_seconds = 5;

Error system_error(const std::string& what) {
    return Error(std::string(std::strerror(errno))).context(what);
}

// Closes a descriptor at the end of a scope unless it was handed on.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int taken) : fd(taken) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() { return std::exchange(fd, -1); }
};

struct Address {
    sockaddr_un address{};
    socklen_t length = 0;
};

// The socket file's address. A path too long for an address is reached
// through a descriptor of its folder, which `dir` keeps open meanwhile.
Result<Address> socket_address(const InstancePlace& place, Descriptor& dir) {
    Address made;
    made.address.sun_family = AF_UNIX;
    std::string path = place.socket_file().string();
    if (path.size() >= sizeof(made.address.sun_path)) {
        dir.fd = ::open(place.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir.fd < 0) {
            return std::unexpected(system_error("cannot open " + place.dir.string()));
        }
        path = "/proc/self/fd/" + std::to_string(dir.fd) + "/" + place.name + ".socket";
    }
    if (path.size() >= sizeof(made.address.sun_path)) {
        return fail("the instance socket's name is too long");
    }
    std::memcpy(made.address.sun_path, path.data(), path.size());
    made.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return made;
}

// The host part as written, without "unix", and the display number without
// its screen.
std::string plain_display(std::string_view display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) {
        return std::string(display);
    }
    std::string_view host = display.substr(0, colon);
    std::string_view number = display.substr(colon + 1);
    if (host == "unix") {
        host = {};
    }
    if (const std::size_t dot = number.find('.'); dot != std::string_view::npos) {
        number = number.substr(0, dot);
    }
    return std::string(host) + ":" + std::string(number);
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

}  // namespace

// The main loop's calls into the lock.
struct InstanceWatch {
    static gboolean on_connection(gint fd, GIOCondition, gpointer self_data) {
        auto& self = *static_cast<InstanceLock*>(self_data);
        Descriptor peer{::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)};
        if (peer.fd < 0 || !same_user(peer.fd)) {
            return G_SOURCE_CONTINUE;
        }
        auto request = std::make_unique<InstanceLock::Request>();
        request->lock = &self;
        request->fd = peer.release();
        request->source =
            g_unix_fd_add(request->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &InstanceWatch::on_request, request.get());
        request->deadline = g_timeout_add(request_wait_ms, &InstanceWatch::on_late, request.get());
        self.requests_.push_back(std::move(request));
        if (self.requests_.size() >= most_requests) {
            self.source_ = 0;  // watched again once one of them is done
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_request(gint fd, GIOCondition, gpointer request_data) {
        auto* request = static_cast<InstanceLock::Request*>(request_data);
        char buffer[longest_request];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return G_SOURCE_CONTINUE;
        }
        if (got > 0) {
            request->received.append(buffer, static_cast<std::size_t>(got));
        }
        if (request->received.size() < request_line.size() && got > 0) {
            return G_SOURCE_CONTINUE;
        }
        InstanceLock& lock = *request->lock;
        if (request->received == request_line) {
            log::info(log::target_app, "Olix was started again: showing the strip");
            (void)::send(fd, answer_line.data(), answer_line.size(), MSG_NOSIGNAL);
            if (lock.show_) {
                lock.show_();
            }
        }
        // Its source goes with it: removed by returning, not by forget.
        request->source = 0;
        lock.forget(request);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_late(gpointer request_data) {
        auto* request = static_cast<InstanceLock::Request*>(request_data);
        request->deadline = 0;
        request->lock->forget(request);
        return G_SOURCE_REMOVE;
    }
};

InstancePlace instance_place(const std::filesystem::path& data_dir, std::string_view display) {
    const std::string plain = plain_display(display);
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, plain.c_str(), -1);
    // A fixed short name for any display name.
    std::string name = "display-" + (digest != nullptr ? std::string(digest).substr(0, 16) : "");
    g_free(digest);
    return {data_dir / "instance", std::move(name)};
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::take(const InstancePlace& place) {
    if (auto made = create_private_dirs(place.dir); !made) {
        return std::unexpected(
            std::move(made.error()).context("cannot make " + place.dir.string()));
    }
    const std::filesystem::path lock_file = place.lock_file();
    Descriptor lock{::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (lock.fd < 0) {
        return std::unexpected(system_error("cannot open " + lock_file.string()));
    }
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return nullptr;
        }
        return std::unexpected(system_error("cannot lock " + lock_file.string()));
    }
    Descriptor dir;
    auto address = socket_address(place, dir);
    if (!address) {
        return std::unexpected(std::move(address.error()));
    }
    // The socket file of a holder that has ended is in the way of the new one.
    const std::filesystem::path socket_file = place.socket_file();
    if (::unlink(socket_file.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(system_error("cannot remove " + socket_file.string()));
    }
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        return std::unexpected(system_error("cannot make the instance socket"));
    }
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address->address), address->length) !=
        0) {
        return std::unexpected(system_error("cannot make " + socket_file.string()));
    }
    if (::listen(socket.fd, static_cast<int>(most_requests)) != 0) {
        return std::unexpected(system_error("cannot listen on the instance socket"));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(lock.release(), socket.release()));
}

InstanceLock::~InstanceLock() {
    for (const auto& request : requests_) {
        if (request->source != 0) {
            g_source_remove(request->source);
        }
        if (request->deadline != 0) {
            g_source_remove(request->deadline);
        }
        ::close(request->fd);
    }
    if (source_ != 0) {
        g_source_remove(source_);
    }
    ::close(fd_);
    ::close(lock_fd_);
}

void InstanceLock::serve(std::function<void()> show) {
    show_ = std::move(show);
    serving_ = true;
    watch();
}

void InstanceLock::watch() {
    if (serving_ && source_ == 0 && requests_.size() < most_requests) {
        source_ = g_unix_fd_add(fd_, G_IO_IN, &InstanceWatch::on_connection, this);
    }
}

void InstanceLock::forget(Request* request) {
    if (request->source != 0) {
        g_source_remove(request->source);
    }
    if (request->deadline != 0) {
        g_source_remove(request->deadline);
    }
    ::close(request->fd);
    std::erase_if(requests_, [request](const auto& kept) { return kept.get() == request; });
    watch();
}

Result<> ask_to_show(const InstancePlace& place) {
    Descriptor dir;
    auto address = socket_address(place, dir);
    if (!address) {
        return std::unexpected(std::move(address.error()));
    }
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        return std::unexpected(system_error("cannot make a socket"));
    }
    const timeval wait{answer_wait_seconds, 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address->address),
                  address->length) != 0) {
        return std::unexpected(system_error("cannot reach it"));
    }
    if (::send(socket.fd, request_line.data(), request_line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request_line.size())) {
        return std::unexpected(system_error("cannot ask it"));
    }
    std::string answer;
    char buffer[16];
    while (answer.size() < answer_line.size()) {
        const ssize_t got = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return got == 0 ? fail("it did not answer")
                            : std::unexpected(system_error("it did not answer"));
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer != answer_line) {
        return fail("it answered something else");
    }
    return {};
}

}  // namespace olix::shell
