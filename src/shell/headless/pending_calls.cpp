#include "shell/headless/pending_calls.hpp"

#include <string>
#include <utility>

#include "shell/headless/responses.hpp"
#include "shell/main_loop.hpp"

namespace olix::shell::headless {

Responder PendingCalls::hold(SoupServerMessage* msg) {
    soup_server_message_pause(msg);
    return hold(HeldMessage(msg, &PendingCalls::on_finished, this));
}

Responder PendingCalls::hold(HeldMessage paused) {
    const std::uint64_t id = next_id_++;
    calls_.emplace(id, std::move(paused));
    return Responder([weak = weak_from_this(), id](Answer answer) {
        post_to_main([weak, id, answer = std::move(answer)]() mutable {
            if (const auto self = weak.lock()) {
                self->complete(id, std::move(answer));
            }
        });
    });
}

std::uint64_t PendingCalls::park(SoupServerMessage* msg) {
    soup_server_message_pause(msg);
    const std::uint64_t id = next_id_++;
    calls_.emplace(id, HeldMessage(msg, &PendingCalls::on_finished, this));
    return id;
}

std::optional<HeldMessage> PendingCalls::resume(std::uint64_t id) {
    auto call = calls_.extract(id);
    if (call.empty()) {
        return std::nullopt;
    }
    return std::move(call.mapped());
}

void PendingCalls::complete(std::uint64_t id, Answer answer) {
    // Taken out first, so that whatever the server does next cannot reach this entry.
    const auto call = calls_.extract(id);
    if (call.empty()) {
        return;
    }
    SoupServerMessage* msg = call.mapped().get();
    std::string envelope = std::move(answer).envelope();
    if (!connections_.hold_answer(msg, envelope.size())) {
        envelope = Answer{false, connections_.answer_refusal()}.envelope();
    }
    respond_owned(msg, SOUP_STATUS_OK, json_type, std::move(envelope));
    soup_server_message_unpause(msg);
}

void PendingCalls::on_finished(SoupServerMessage* msg, gpointer data) {
    std::erase_if(static_cast<PendingCalls*>(data)->calls_,
                  [msg](const auto& entry) { return entry.second.get() == msg; });
}

}  // namespace olix::shell::headless
