#include "speech/speech_model_access.hpp"

#include "common/try.hpp"

namespace olix::speech {

using inference::InputInfo;
using inference::TensorDecl;

Result<> init_speech_model_once(const std::filesystem::path& dir) {
    const auto load = [&]() -> Result<std::unique_ptr<ModelLock>> {
        OLIX_TRY_AS(Parakeet model, load_parakeet(dir));
        return std::make_unique<ModelLock>(std::move(model));
    };
    OLIX_TRY(PARAKEET.get_or_try_init(load), "Failed to load Parakeet");
    return {};
}

std::string join_vocab_pieces(std::span<const std::int32_t> ids,
                              const std::vector<std::string>& vocab) {
    std::string text;
    for (const std::int32_t id : ids) {
        if (id >= 0 && static_cast<std::size_t>(id) < vocab.size()) {
            text += vocab[static_cast<std::size_t>(id)];
        }
    }
    return text;
}

Result<const InputInfo*> missing_input_error(const InputInfo* input, std::string_view name) {
    if (input == nullptr) {
        return fail("missing " + std::string(name));
    }
    return input;
}

Result<const TensorDecl*> missing_shape_error(const TensorDecl* tensor, std::string_view name) {
    if (tensor == nullptr) {
        return fail("no shape: " + std::string(name));
    }
    return tensor;
}

Error map_parakeet_poison_error(Result<ModelLock::Guard> attempt) {
    Error error("Parakeet lock poisoned");
    // Dropping the attempt frees the lock if it is still held.
    { [[maybe_unused]] Result<ModelLock::Guard> released = std::move(attempt); }
    return error;
}

}  // namespace olix::speech
