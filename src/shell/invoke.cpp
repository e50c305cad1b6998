#include "shell/invoke.hpp"

#include <atomic>
#include <string_view>
#include <utility>

namespace olix::shell {

std::string to_json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Answer::envelope() const& {
    if (ok) {
        // One copy of a value that may be hundreds of megabytes, not two.
        constexpr std::string_view open = "{\"ok\":";
        std::string text;
        text.reserve(open.size() + body.size() + 1);
        text.append(open).append(body).push_back('}');
        return text;
    }
    return "{\"err\":" + to_json_text(body) + "}";
}

std::string Answer::envelope() && {
    if (!ok) {
        return std::as_const(*this).envelope();
    }
    body.insert(0, "{\"ok\":");
    body.push_back('}');
    return std::move(body);
}

struct Responder::State {
    Deliver deliver;
    std::atomic<bool> answered{false};
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) {
    state_->deliver = std::move(deliver);
}

void Responder::send(Answer answer) const {
    if (!state_->answered.exchange(true)) {
        state_->deliver(std::move(answer));
    }
}

void Responder::resolve(const nlohmann::json& value) const {
    send(Answer{true, to_json_text(value)});
}
void Responder::resolve_json(std::string json_text) const {
    send(Answer{true, std::move(json_text)});
}
void Responder::reject(std::string message) const {
    send(Answer{false, std::move(message)});
}
void Responder::answer(const Result<>& done) const {
    if (done) {
        resolve(nullptr);
    } else {
        reject(done.error().message());
    }
}
void Responder::answer_json(Result<std::string> reply) const {
    if (reply) {
        resolve_json(std::move(*reply));
    } else {
        reject(reply.error().message());
    }
}
bool Responder::answered() const {
    return state_->answered.load();
}

}  // namespace olix::shell
