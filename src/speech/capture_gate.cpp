#include "speech/capture_gate.hpp"

#include <memory>
#include <mutex>
#include <vector>

#include "inference/models_dir.hpp"
#include "speech/microphone.hpp"

namespace olix::speech {

namespace {

// A recording and a listener may run at once; more gates are not kept.
constexpr std::size_t kept_gates = 2;

struct GatePool {
    std::mutex mutex;
    std::vector<Vad> idle;
};

// Never destroyed: a listener thread still winding down while the process
// exits gives its gate back here.
GatePool& gate_pool() {
    static GatePool* const pool = std::make_unique<GatePool>().release();
    return *pool;
}

}  // namespace

std::optional<Vad> take_idle_capture_gate() {
    GatePool& pool = gate_pool();
    std::lock_guard lock(pool.mutex);
    if (pool.idle.empty()) {
        return std::nullopt;
    }
    Vad gate = std::move(pool.idle.back());
    pool.idle.pop_back();
    gate.reset();
    return gate;
}

std::optional<Vad> take_capture_gate() {
    if (std::optional<Vad> idle = take_idle_capture_gate()) {
        return idle;
    }
    const std::filesystem::path* models_dir = inference::MODELS_DIR.get();
    if (models_dir == nullptr) {
        return std::nullopt;
    }
    auto gate = load_vad(*models_dir / VAD_MODEL_FILE);
    if (!gate) {
        return std::nullopt;
    }
    return std::move(*gate);
}

void give_back_capture_gate(std::optional<Vad> gate) {
    if (!gate) {
        return;
    }
    GatePool& pool = gate_pool();
    std::lock_guard lock(pool.mutex);
    if (pool.idle.size() < kept_gates) {
        pool.idle.push_back(std::move(*gate));
    }
}

void prepare_capture() {
    warm_up_microphone();
}

void prepare_capture_gate() {
    give_back_capture_gate(take_capture_gate());
}

}  // namespace olix::speech
