#include "app/command_dispatcher.hpp"

#include <array>

#include "app/commands.hpp"

namespace olix {

namespace {

// Sync: starts on the caller's thread (a deferred body hands the rest off
// itself, as execute does to the statement threads); Async: runs on a worker.
enum class Kind { Sync, Async };

struct Command {
    std::string_view name;
    Kind kind;
    CommandBody body;
    DeferredBody deferred = nullptr;  // in place of body: answers from the blocking pool
};

constexpr std::array<Command, 19> command_table{{
    {"app", Kind::Sync, commands::foreground_app},
    {"olixa", Kind::Sync, commands::send_paste},
    {"offset", Kind::Sync, commands::taskbar_height},
    {"execute", Kind::Sync, nullptr, commands::execute},
    {"execute_each", Kind::Sync, nullptr, commands::execute_each},
    {"carry_copy", Kind::Sync, nullptr, commands::carry_copy},
    {"carried_copies", Kind::Sync, commands::carried_copies},
    {"drop_carried", Kind::Async, commands::drop_carried},
    {"init_status", Kind::Sync, commands::init_status},
    {"detect_lang", Kind::Sync, commands::detect_lang},
    {"poll_speech", Kind::Sync, commands::poll_speech},
    {"stop_listener", Kind::Sync, commands::stop_listener},
    {"stop_recording", Kind::Async, commands::stop_recording},
    {"start_listener", Kind::Sync, commands::start_listener},
    {"translate_text", Kind::Async, nullptr, commands::translate_text},
    {"start_recording", Kind::Sync, nullptr, commands::start_recording},
    {"listener_status", Kind::Sync, commands::listener_status},
    {"grab_transcribe", Kind::Async, nullptr, commands::grab_transcribe},
    {"grab_new_transcribe", Kind::Async, nullptr, commands::grab_new_transcribe},
}};

}  // namespace

bool command_dispatcher(shell::App& app, shell::Invoke& call) {
    const Command* found = nullptr;
    for (const auto& command : command_table) {
        if (command.name == call.command) {
            found = &command;
            break;
        }
    }
    if (found == nullptr) {
        return false;
    }
    if (found->kind == Kind::Sync) {
        // A deferred body here takes its first step on the caller's thread and
        // hands the rest off itself, so the calls' order is kept.
        if (found->deferred != nullptr) {
            found->deferred(app, shell::Args(call), call.responder);
        } else {
            call.responder.answer_json(found->body(app, shell::Args(call)));
        }
        return true;
    }
    // Nothing waits for the task or cancels it; it answers the call itself.
    if (found->deferred != nullptr) {
        app.runtime().spawn([&app, body = found->deferred, call = std::move(call)] {
            body(app, shell::Args(call), call.responder);
        });
        return true;
    }
    ThreadPool::Job task = [&app, body = found->body, call = std::move(call)] {
        call.responder.answer_json(body(app, shell::Args(call)));
    };
    app.runtime().spawn(std::move(task));
    return true;
}

}  // namespace olix
