#pragma once
// A small HTTPS server on 127.0.0.1 for the updater's tests: a self-signed
// certificate made at start (its PEM file is the trust root the client is
// given), fixed answers per path, and answers that lie about their length,
// leave it out or wait until the test lets them go.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.hpp"

namespace olix::testing_support {

// Holds an answer back until opened.
class Gate {
public:
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

struct HttpsAnswer {
    HttpsAnswer() = default;
    HttpsAnswer(int code, std::string content, std::vector<std::string> extra_headers = {},
                std::optional<std::size_t> length = std::nullopt,
                std::shared_ptr<Gate> held = nullptr)
        : status(code),
          body(std::move(content)),
          headers(std::move(extra_headers)),
          declared_length(length),
          gate(std::move(held)) {}

    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    // The Content-Length sent when it is not the body's true length.
    std::optional<std::size_t> declared_length;
    std::shared_ptr<Gate> gate;  // the answer waits for it when set
    // No Content-Length at all: the body ends where the connection does.
    bool unannounced = false;
};

class TlsTestServer {
public:
    // Writes the certificate to `dir`/server-cert.pem.
    explicit TlsTestServer(const std::filesystem::path& dir) : ca_file_(dir / "server-cert.pem") {
        ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up early must not end the test
        make_identity();
        if (::pipe(stop_) != 0) {
            std::perror("pipe");
        }
        accepting_ = std::thread([this] { accept_loop(); });
    }
    ~TlsTestServer() {
        {
            const std::lock_guard lock(mutex_);
            for (auto& [path, answer] : answers_) {
                if (answer.gate) {
                    answer.gate->open();
                }
            }
        }
        const char byte = 0;
        [[maybe_unused]] const auto ignored = ::write(stop_[1], &byte, 1);
        accepting_.join();
        for (auto& connection : connections_) {
            connection.join();
        }
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    const std::filesystem::path& ca_file() const { return ca_file_; }
    std::uint16_t port() const { return listener_.port(); }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port()) + path;
    }

    void answer(const std::string& path, HttpsAnswer answer) {
        const std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // The paths asked for so far, in order.
    std::vector<std::string> requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until `path` has been asked for (false after about 30 seconds).
    bool wait_for_request(const std::string& path) {
        std::unique_lock lock(mutex_);
        return requested_.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(requests_.begin(), requests_.end(), path) != requests_.end();
        });
    }

private:
    template <class T, void (*Free)(T*)>
    struct Freer {
        void operator()(T* value) const { Free(value); }
    };
    using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
    using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
    using Context = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
    using Session = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;

    static void add_extension(X509* certificate, int nid, const char* value) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    void make_identity() {
        const Key key(EVP_EC_gen("P-256"));
        const Certificate certificate(X509_new());
        X509_set_version(certificate.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
        X509_set_pubkey(certificate.get(), key.get());
        X509_NAME* name = X509_get_subject_name(certificate.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate.get(), name);
        add_extension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1");
        add_extension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
        add_extension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
        add_extension(certificate.get(), NID_subject_key_identifier, "hash");
        X509_sign(certificate.get(), key.get(), EVP_sha256());

        if (std::FILE* out = std::fopen(ca_file_.c_str(), "w")) {
            PEM_write_X509(out, certificate.get());
            std::fclose(out);
        }
        context_.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(context_.get(), certificate.get());
        SSL_CTX_use_PrivateKey(context_.get(), key.get());
    }

    void accept_loop() {
        for (;;) {
            pollfd watched[2] = {{listener_.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0) {
                return;
            }
            const int client = ::accept(listener_.fd(), nullptr, nullptr);
            if (client >= 0) {
                connections_.emplace_back([this, client] { serve(client); });
            }
        }
    }

    void serve(int client) {
        timeval limit{10, 0};  // a client that stops talking does not hang the test
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const Session session(SSL_new(context_.get()));
        SSL_set_fd(session.get(), client);
        if (SSL_accept(session.get()) == 1) {
            respond(session.get());
            SSL_shutdown(session.get());
        }
        ::close(client);
    }

    void respond(SSL* session) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int got = SSL_read(session, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const auto first_space = request.find(' ');
        const auto second_space = request.find(' ', first_space + 1);
        const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
        HttpsAnswer answer(404, "not found");
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(path);
            if (const auto found = answers_.find(path); found != answers_.end()) {
                answer = found->second;
            }
        }
        requested_.notify_all();
        if (answer.gate) {
            answer.gate->wait();
        }
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n";
        if (!answer.unannounced) {
            head += "Content-Length: " +
                    std::to_string(answer.declared_length.value_or(answer.body.size())) + "\r\n";
        }
        for (const std::string& header : answer.headers) {
            head += header + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        const std::string whole = head + answer.body;
        SSL_write(session, whole.data(), static_cast<int>(whole.size()));
    }

    std::filesystem::path ca_file_;
    LoopbackListener listener_{64};
    Context context_;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable requested_;
    std::map<std::string, HttpsAnswer> answers_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;  // only the accepting thread adds to it
    std::thread accepting_;
};

}  // namespace olix::testing_support
