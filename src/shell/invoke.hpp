#pragma once
// One command call of the page, and the one-shot channel that answers it.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace olix::shell {

// What the page receives: a JSON value, or a plain error text.
struct Answer {
    bool ok = false;
    std::string body;  // ok: the value as JSON text; otherwise the error text itself

    // The transport envelope: {"ok":value} or {"err":"text"}.
    std::string envelope() const&;
    // The same, made in the body's own text: no second copy of a large value.
    std::string envelope() &&;
};

// Answers a call exactly once, from any thread; later answers are ignored.
// The transport's deliver function decides on which thread the answer is sent.
class Responder {
public:
    using Deliver = std::function<void(Answer)>;

    explicit Responder(Deliver deliver);

    void resolve(const nlohmann::json& value) const;
    void resolve_json(std::string json_text) const;  // an already written JSON value
    void reject(std::string message) const;
    // A step's outcome: null when it succeeded, else its error's text.
    void answer(const Result<>& done) const;
    // A command's reply: its JSON text, else its error's text.
    void answer_json(Result<std::string> reply) const;
    bool answered() const;

private:
    struct State;
    void send(Answer answer) const;
    std::shared_ptr<State> state_;
};

struct Invoke {
    std::string command;  // "execute", or "plugin:<component>|<command>"
    nlohmann::json args = nlohmann::json::object();
    bool raw_body = false;  // the arguments arrived as bytes that are not JSON
    std::string window = "main";
    Responder responder;
    // Set by the transport: false when the calling page is not one of the program's own.
    // Last, so the positional initialisers of the existing call sites stay valid.
    bool local_page = true;
    // Which load of the page made the call (a reload or another tab is
    // another); empty when the transport cannot tell. Channels handed in this
    // call reach that page only.
    std::string page = {};
    // With raw_body: what keeps the bytes from being JSON, for the refusal.
    std::string not_json = {};
};

// Writes any JSON value; text that is not valid UTF-8 never makes it throw.
std::string to_json_text(const nlohmann::json& value);

}  // namespace olix::shell
