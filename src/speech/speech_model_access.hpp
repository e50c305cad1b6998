#pragma once
// Small operations around the process-wide speech model: its fill on first
// use, the assembly of the transcript, and the errors of a missing state
// input or a poisoned model lock.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "inference/session.hpp"
#include "speech/speech_model.hpp"

namespace olix::speech {

// Fills PARAKEET from the directory unless it is already filled; a failed
// load leaves it empty and answers the error.
Result<> init_speech_model_once(const std::filesystem::path& dir);

// The pieces of the ids, in order and without separator; an id outside the
// vocabulary adds nothing.
std::string join_vocab_pieces(std::span<const std::int32_t> ids,
                              const std::vector<std::string>& vocab);

// The input when found, else the error "missing <name>".
Result<const inference::InputInfo*> missing_input_error(const inference::InputInfo* input,
                                                        std::string_view name);

// The tensor type when the input is a tensor, else "no shape: <name>".
Result<const inference::TensorDecl*> missing_shape_error(const inference::TensorDecl* tensor,
                                                         std::string_view name);

// Given the refused lock attempt on a poisoned model lock, makes sure the
// lock is free (the mark stays) and answers "Parakeet lock poisoned".
Error map_parakeet_poison_error(Result<ModelLock::Guard> attempt);

}  // namespace olix::speech
