#include "speech/pending_gate.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "speech/capture_gate.hpp"

namespace olix::speech {

PendingGate::PendingGate(std::optional<Vad> gate) : gate_(std::move(gate)) {}

// The gate leaves `other` with it, so only one of the two gives it back.
PendingGate::PendingGate(PendingGate&& other) noexcept
    : gate_(std::exchange(other.gate_, std::nullopt)), making_(std::move(other.making_)) {}

PendingGate PendingGate::take(std::function<std::optional<Vad>()> make) {
    if (std::optional<Vad> idle = take_idle_capture_gate()) {
        return PendingGate(std::move(idle));
    }
    PendingGate pending;
    try {
        pending.making_ = std::async(std::launch::async, make);
    } catch (const std::system_error&) {
        pending.gate_ = make();
    }
    return pending;
}

PendingGate::~PendingGate() {
    give_back_capture_gate(release());
}

bool PendingGate::known() {
    return !making_.valid() ||
           making_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::optional<Vad>& PendingGate::get() {
    if (making_.valid()) {
        gate_ = making_.get();
    }
    return gate_;
}

std::optional<Vad> PendingGate::release() {
    return std::exchange(get(), std::nullopt);
}

}  // namespace olix::speech
