#pragma once
// A plain TCP client on loopback, for what libcurl will not do: send headers
// and hold the body back, open many connections at once, stop reading.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace olix::testing_support {

class RawConnection {
public:
    // Starts a connect that does not wait; `receive_buffer` > 0 shrinks the
    // socket's receive buffer first, so that a client that stops reading
    // pushes back on the server soon.
    explicit RawConnection(std::uint16_t port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            return;
        }
        if (receive_buffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~RawConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawConnection(RawConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // True once the handshake is done, within `limit`.
    bool connected(std::chrono::milliseconds limit) const {
        if (!wait(POLLOUT, limit)) {
            return false;
        }
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    bool write(std::string_view data, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        while (!data.empty()) {
            if (!wait(POLLOUT, limit)) {
                return false;
            }
            const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            data.remove_prefix(sent > 0 ? static_cast<std::size_t>(sent) : 0);
        }
        return true;
    }

    // Reads until `until` has arrived, the server closes, or `limit` passes;
    // an empty `until` reads to the close.
    std::string read(std::string_view until, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (until.empty() || text_.find(until) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !wait(POLLIN, left)) {
                break;
            }
            char buffer[65536];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                closed_ = true;
                break;
            }
            text_.append(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        return text_;
    }

    // Whether the server closed the connection (seen by read()).
    bool closed() const { return closed_; }

private:
    bool wait(short events, std::chrono::milliseconds limit) const {
        pollfd entry{fd_, events, 0};
        return fd_ >= 0 && ::poll(&entry, 1, static_cast<int>(limit.count())) == 1;
    }

    int fd_ = -1;
    std::string text_;
    bool closed_ = false;
};

}  // namespace olix::testing_support
