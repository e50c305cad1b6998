#include "shell/instance_lock.hpp"

#include <glib-unix.h>
#include <glib.h>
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

namespace olix::shell {

namespace {

constexpr std::string_view request_line = "show\n";
constexpr std::string_view answer_line = "shown\n";
// A request is one short line; a peer that sends more is not one of ours.
constexpr std::size_t longest_request = 64;
// Starts come one at a time; a pile of idle connections is nobody's start.
constexpr std::size_t most_requests = 8;
constexpr int answer_wait_seconds = 5;

struct Address {
    sockaddr_un address{};
    socklen_t length = 0;
};

// A name in the abstract namespace: no file, gone with the last descriptor.
Result<Address> abstract_address(const std::string& name) {
    Address made;
    made.address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof(made.address.sun_path)) {
        return fail("the instance name is too long");
    }
    made.address.sun_path[0] = '\0';
    std::memcpy(made.address.sun_path + 1, name.data(), name.size());
    made.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return made;
}

Error system_error(const std::string& what) {
    return Error(std::string(std::strerror(errno))).context(what);
}

// Closes a descriptor at the end of a scope unless it was handed on.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() { return std::exchange(fd, -1); }
};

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
        if (peer.fd < 0 || !same_user(peer.fd) || self.requests_.size() >= most_requests) {
            return G_SOURCE_CONTINUE;
        }
        auto request = std::make_unique<InstanceLock::Request>();
        request->lock = &self;
        request->fd = peer.release();
        request->source =
            g_unix_fd_add(request->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &InstanceWatch::on_request, request.get());
        self.requests_.push_back(std::move(request));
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
            log::info(log::target_lib, "Olix was started again: showing the strip");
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
};

std::string instance_name(std::string_view identifier, unsigned uid, std::string_view display,
                          const std::filesystem::path& data_dir) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_dir.c_str(), -1);
    // Short enough for any display name: half the digest tells folders apart.
    std::string folder = digest != nullptr ? std::string(digest).substr(0, 32) : "";
    g_free(digest);
    return std::string(identifier) + "/" + std::to_string(uid) + "/" + plain_display(display) +
           "/" + folder;
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::take(const std::string& name) {
    auto address = abstract_address(name);
    if (!address) {
        return std::unexpected(std::move(address.error()));
    }
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        return std::unexpected(system_error("cannot make the instance socket"));
    }
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address->address), address->length) !=
        0) {
        if (errno == EADDRINUSE) {
            return nullptr;
        }
        return std::unexpected(system_error("cannot take the instance name"));
    }
    if (::listen(socket.fd, static_cast<int>(most_requests)) != 0) {
        return std::unexpected(system_error("cannot listen on the instance socket"));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(socket.release()));
}

InstanceLock::~InstanceLock() {
    for (const auto& request : requests_) {
        if (request->source != 0) {
            g_source_remove(request->source);
        }
        ::close(request->fd);
    }
    if (source_ != 0) {
        g_source_remove(source_);
    }
    ::close(fd_);
}

void InstanceLock::serve(std::function<void()> show) {
    show_ = std::move(show);
    if (source_ == 0) {
        source_ = g_unix_fd_add(fd_, G_IO_IN, &InstanceWatch::on_connection, this);
    }
}

void InstanceLock::forget(Request* request) {
    if (request->source != 0) {
        g_source_remove(request->source);
    }
    ::close(request->fd);
    std::erase_if(requests_, [request](const auto& kept) { return kept.get() == request; });
}

Result<> ask_to_show(const std::string& name) {
    auto address = abstract_address(name);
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
