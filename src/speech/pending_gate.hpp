#pragma once
// The gate of a capture that may still be on its way: when none is idle in
// the pool, making one loads the runtime and a session, which takes longer
// than a capture may wait to start. It is then made on a helper thread while
// the capture already runs, and the capture's frames wait for it.

#include <functional>
#include <future>
#include <optional>

#include "speech/vad.hpp"

namespace olix::speech {

class PendingGate {
public:
    // A gate known at once: given, or none.
    explicit PendingGate(std::optional<Vad> gate = std::nullopt);

    // An idle gate of the pool at once; else `make` runs on a helper thread
    // (on the caller's own when no thread can be started).
    static PendingGate take(std::function<std::optional<Vad>()> make);

    PendingGate(PendingGate&& other) noexcept;
    PendingGate& operator=(PendingGate&&) = delete;
    PendingGate(const PendingGate&) = delete;
    PendingGate& operator=(const PendingGate&) = delete;
    // The gate still held, made or being made, goes to the pool.
    ~PendingGate();

    // Whether the gate is there or known not to come; never waits.
    bool known();

    // Waits until it is known: the gate, or none.
    std::optional<Vad>& get();

    // Waits until it is known and hands it over.
    std::optional<Vad> release();

private:
    std::optional<Vad> gate_;
    std::future<std::optional<Vad>> making_;
};

}  // namespace olix::speech
