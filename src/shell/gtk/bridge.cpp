#include "shell/gtk/bridge.hpp"

#include <memory>

#include "common/json_input.hpp"
#include "common/try.hpp"
#include "shell/gobject.hpp"
#include "shell/main_loop.hpp"

namespace olix::shell::gtk {

namespace {

// A reply with the script context that makes its value. The references are
// given back on the main loop, whichever thread lets go of the last holder.
class HeldReply {
public:
    HeldReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(static_cast<JSCContext*>(g_object_ref(context))) {}
    ~HeldReply() {
        post_to_main([reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

    // Main thread only.
    void answer(const std::string& envelope) const {
        const auto value = adopt(jsc_value_new_string(context_, envelope.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

Result<std::string> command_of(JSCValue* message) {
    if (!jsc_value_is_object(message)) {
        return fail("a call is {cmd, args}");
    }
    const auto cmd = adopt(jsc_value_object_get_property(message, "cmd"));
    if (!cmd || !jsc_value_is_string(cmd.get())) {
        return fail("a call's cmd is a text");
    }
    const GText text(jsc_value_to_string(cmd.get()));
    return std::string(text.get());
}

}  // namespace

Result<PageCall> read_call(JSCValue* message) {
    OLIX_TRY_AS(std::string command, command_of(message));
    PageCall call{std::move(command)};
    const auto args = adopt(jsc_value_object_get_property(message, "args"));
    if (!args || jsc_value_is_undefined(args.get()) || jsc_value_is_null(args.get())) {
        return call;
    }
    const GText json(jsc_value_to_json(args.get(), 0));
    // JSON.stringify throws for a cycle; that must not linger in the context.
    jsc_context_clear_exception(jsc_value_get_context(args.get()));
    if (!json) {
        call.raw_body = true;
        return call;
    }
    auto value = parse_json_input(json.get());
    if (!value) {
        call.refusal =
            "invalid arguments for command `" + call.command + "`: " + value.error().message();
        return call;
    }
    if (value->value.is_discarded()) {
        // What the page's JSON.stringify wrote and we cannot read: a text
        // holding half of a surrogate pair.
        call.refusal = "invalid arguments for command `" + call.command + "`: " + value->not_json;
    } else {
        call.args = std::move(value->value);
    }
    return call;
}

Responder reply_responder(WebKitScriptMessageReply* reply, JSCValue* message) {
    auto held = std::make_shared<const HeldReply>(reply, jsc_value_get_context(message));
    return Responder([held = std::move(held)](Answer answer) {
        post_to_main([held, envelope = answer.envelope()] { held->answer(envelope); });
    });
}

}  // namespace olix::shell::gtk
