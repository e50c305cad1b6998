#pragma once
// The page's calls as they arrive through the "olix" script message handler:
// `postMessage({cmd, args})`, whose promise resolves with the answer's envelope
// as a JSON string.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "shell/invoke.hpp"

namespace olix::shell::gtk {

inline constexpr const char* message_handler = "olix";

struct PageCall {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    bool raw_body = false;
    std::optional<std::string> refusal = {};  // the call's answer, when its arguments are refused
};

// Reads {cmd, args}. Absent or null arguments are {}; arguments that JSON
// cannot write (a cycle) arrive as {} with raw_body set; arguments that nest
// too deep, or whose JSON cannot be read (a lone surrogate), are refused.
Result<PageCall> read_call(JSCValue* message);

// Answers the reply with the envelope text. The responder may be used and
// dropped on any thread: WebKit is only touched on the main loop.
Responder reply_responder(WebKitScriptMessageReply* reply, JSCValue* message);

}  // namespace olix::shell::gtk
