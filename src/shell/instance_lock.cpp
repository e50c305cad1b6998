#include "shell/instance_lock.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "common/log.hpp"
#include "common/private_dir.hpp"
#include "common/try.hpp"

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
    Descriptor(Descriptor&& other) noexcept : fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) {
                ::close(fd);
            }
            fd = other.release();
        }
        return *this;
    }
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

std::optional<uid_t> peer_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return std::nullopt;
    }
    return peer.uid;
}

bool same_user(int fd) {
    return peer_user(fd) == ::getuid();
}

// The second way to be the one Olix, where the lock file cannot be had (a
// read-only or full data folder, a file system without locks): a name in the
// abstract namespace, from the user, the display and the data folder's
// device and inode, so that every spelling of its path finds it. Any user
// may take such a name first, so whoever holds it is asked who they are.
std::string abstract_name(const InstancePlace& place) {
    const std::filesystem::path data = place.dir.parent_path();
    struct stat info {};
    const std::string folder = ::stat(data.c_str(), &info) == 0
                                   ? std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino)
                                   : data.string();
    return data.filename().string() + "/" + std::to_string(::getuid()) + "/" + place.name + "/" +
           folder;
}

Address abstract_address(const InstancePlace& place) {
    Address made;
    made.address.sun_family = AF_UNIX;
    // Always short, but for the folder's path where it cannot be looked at.
    const std::string name = abstract_name(place).substr(0, sizeof(made.address.sun_path) - 1);
    std::memcpy(made.address.sun_path + 1, name.data(), name.size());
    made.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return made;
}

constexpr std::string_view name_taken = "another process holds it";

Result<Descriptor> listen_on(const Address& address, const std::string& what) {
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        return std::unexpected(system_error("cannot make the instance socket"));
    }
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) !=
        0) {
        if (errno == EADDRINUSE) {
            return fail(std::string(name_taken));
        }
        return std::unexpected(system_error("cannot make " + what));
    }
    if (::listen(socket.fd, static_cast<int>(most_requests)) != 0) {
        return std::unexpected(system_error("cannot listen on " + what));
    }
    return Descriptor(socket.release());
}

Result<Descriptor> listen_on_name(const InstancePlace& place) {
    return listen_on(abstract_address(place), "@" + abstract_name(place));
}

// The user who holds the abstract name, as far as it can be told.
std::optional<uid_t> name_owner(const InstancePlace& place) {
    const Address address = abstract_address(place);
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0 || ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address.address),
                                   address.length) != 0) {
        return std::nullopt;
    }
    return peer_user(socket.fd);
}

Result<Descriptor> listen_on_path(const InstancePlace& place) {
    Descriptor dir;
    OLIX_TRY_AS(const Address address, socket_address(place, dir));
    // The socket file of a holder that has ended is in the way of the new one.
    const std::filesystem::path socket_file = place.socket_file();
    if (::unlink(socket_file.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(system_error("cannot remove " + socket_file.string()));
    }
    return listen_on(address, socket_file.string());
}

// The lock file held, or found held by another Olix of this user; or why it
// could not be had, which leaves the abstract name alone to keep Olix one.
struct FileLock {
    Descriptor fd;
    bool busy = false;
    std::optional<Error> trouble;
};

Result<FileLock> lock_file(const InstancePlace& place) {
    FileLock held;
    auto made = create_own_dir(place.dir);
    if (!made) {
        held.trouble = std::move(made.error()).context("cannot make " + place.dir.string());
        return held;
    }
    if (*made) {
        std::fprintf(stderr, "olix: %s\n", (*made)->c_str());
    }
    const std::filesystem::path file = place.lock_file();
    held.fd.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (held.fd.fd < 0) {
        held.trouble = system_error("cannot open " + file.string());
        return held;
    }
    if (::flock(held.fd.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            held.busy = true;
        } else {
            held.trouble = system_error("cannot lock " + file.string());
        }
    }
    return held;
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
            self.unwatch_except(fd);  // watched again once one of them is done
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
    // Another user's folder or file here is no lock of ours at all.
    OLIX_TRY(refuse_foreign(place.dir, "folder"));
    OLIX_TRY(refuse_foreign(place.lock_file(), "file"));
    OLIX_TRY_AS(FileLock file, lock_file(place));
    if (file.busy) {
        return nullptr;
    }
    Result<Descriptor> named = listen_on_name(place);
    if (!named && named.error().message() == name_taken) {
        // Whoever holds the name was there first. One of ours is another
        // Olix on this history; anyone else's leaves only the file lock.
        if (auto owner = name_owner(place); owner && *owner == ::getuid()) {
            return nullptr;
        }
    }
    if (file.trouble) {
        if (!named) {
            return std::unexpected(
                std::move(named.error())
                    .context(file.trouble->message() + ", and the socket @" + abstract_name(place) +
                             " cannot be had either")
                    .context("cannot make sure that no other Olix takes copies into this history"));
        }
        std::fprintf(stderr, "olix: %s; one Olix is kept to this history by the socket @%s\n",
                     file.trouble->message().c_str(), abstract_name(place).c_str());
        std::vector<int> sockets{named->release()};
        return std::unique_ptr<InstanceLock>(new InstanceLock(-1, sockets));
    }
    std::vector<int> sockets;
    if (named) {
        sockets.push_back(named->release());
    } else {
        std::fprintf(
            stderr, "olix: the socket @%s cannot be had (%s); the lock file alone keeps Olix one\n",
            abstract_name(place).c_str(), named.error().message().c_str());
    }
    if (auto path = listen_on_path(place)) {
        sockets.push_back(path->release());
    } else {
        std::fprintf(stderr, "olix: %s; a later start cannot reach this one there\n",
                     path.error().message().c_str());
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(file.fd.release(), sockets));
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
    for (const Listener& listener : listeners_) {
        if (listener.source != 0) {
            g_source_remove(listener.source);
        }
        ::close(listener.fd);
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
    }
}

InstanceLock::InstanceLock(int lock_fd, const std::vector<int>& sockets) : lock_fd_(lock_fd) {
    for (const int fd : sockets) {
        listeners_.push_back({fd, 0});
    }
}

void InstanceLock::serve(std::function<void()> show) {
    show_ = std::move(show);
    serving_ = true;
    watch();
}

void InstanceLock::watch() {
    if (!serving_ || requests_.size() >= most_requests) {
        return;
    }
    for (Listener& listener : listeners_) {
        if (listener.source == 0) {
            listener.source =
                g_unix_fd_add(listener.fd, G_IO_IN, &InstanceWatch::on_connection, this);
        }
    }
}

void InstanceLock::unwatch_except(int fd) {
    for (Listener& listener : listeners_) {
        if (listener.source != 0 && listener.fd != fd) {
            g_source_remove(listener.source);
        }
        listener.source = 0;  // the one of `fd` goes by returning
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

namespace {

Result<> ask_at(const Address& address) {
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) {
        return std::unexpected(system_error("cannot make a socket"));
    }
    const timeval wait{answer_wait_seconds, 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) !=
        0) {
        return std::unexpected(system_error("cannot reach it"));
    }
    // Only the user's own Olix is believed when it says it showed its strip.
    if (!same_user(socket.fd)) {
        return fail("another user's process answers in its place");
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

}  // namespace

Result<> ask_to_show(const InstancePlace& place) {
    Descriptor dir;
    auto address = socket_address(place, dir);
    Result<> asked = address ? ask_at(*address) : std::unexpected(std::move(address.error()));
    if (asked) {
        return asked;
    }
    // The one Olix listens on the abstract name alone where its folder
    // takes no lock.
    if (ask_at(abstract_address(place))) {
        return {};
    }
    return asked;
}

}  // namespace olix::shell
