#include "audio/vad.hpp"

namespace olix::audio {

struct Vad::State {};

Vad::Vad(std::unique_ptr<State> state) : state_(std::move(state)) {}
Vad::Vad(Vad&&) noexcept = default;
Vad& Vad::operator=(Vad&&) noexcept = default;
Vad::~Vad() = default;

std::optional<std::span<const float>> Vad::process_frame(std::span<const float> frame) {
    return frame;
}

Result<Vad> load_vad(const std::filesystem::path&) {
    return std::unexpected(Error("the gate is not built yet").context("VAD model"));
}

}  // namespace olix::audio
