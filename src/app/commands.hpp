#pragma once
// The bodies of the page's own commands. Each takes its arguments first, so a
// bad argument is refused before anything happens, and answers a JSON text.

#include <string>

#include "common/error.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"

namespace olix {

using Reply = Result<std::string>;
using CommandBody = Reply (*)(shell::App&, const shell::Args&);
// A command whose work runs on the blocking pool: it answers through the
// responder, at once for a refusal or later from the pool, and returns
// without waiting, so the worker that started it is free for other calls.
using DeferredBody = void (*)(shell::App&, const shell::Args&, const shell::Responder&);

// Runs work (giving a Reply) on the blocking pool; its reply answers the call
// from there.
template <class Work>
void answer_from_blocking_pool(shell::App& app, const shell::Responder& done, Work work) {
    app.runtime().spawn_blocking(std::move(work), [done](Result<Reply> reply) {
        done.answer_json(reply ? std::move(*reply) : Reply(std::unexpected(reply.error())));
    });
}

namespace commands {

// Behind "app", "offset" and "olixa": the program in front, the taskbar's
// height, and typing the paste keys.
Reply foreground_app(shell::App&, const shell::Args&);
Reply taskbar_height(shell::App&, const shell::Args&);
Reply send_paste(shell::App&, const shell::Args&);
// Reads its arguments (and the clipboard snapshot it may bind) on the
// caller's thread, then runs the statement on the statement threads.
void execute(shell::App&, const shell::Args&, const shell::Responder&);
// Parameterless statements in order on one connection, each one's rows in
// one answer: what the page's start needs of the file in one call.
void execute_each(shell::App&, const shell::Args&, const shell::Responder&);
// The copies that wait for olix.db while another program holds it.
void carry_copy(shell::App&, const shell::Args&, const shell::Responder&);
Reply carried_copies(shell::App&, const shell::Args&);
Reply drop_carried(shell::App&, const shell::Args&);
Reply init_status(shell::App&, const shell::Args&);
Reply detect_lang(shell::App&, const shell::Args&);
void translate_text(shell::App&, const shell::Args&, const shell::Responder&);
// Claims the start on the caller's thread, then opens the microphone off it.
void start_recording(shell::App&, const shell::Args&, const shell::Responder&);
Reply stop_recording(shell::App&, const shell::Args&);
Reply start_listener(shell::App&, const shell::Args&);
Reply stop_listener(shell::App&, const shell::Args&);
Reply listener_status(shell::App&, const shell::Args&);
Reply poll_speech(shell::App&, const shell::Args&);
void grab_transcribe(shell::App&, const shell::Args&, const shell::Responder&);
void grab_new_transcribe(shell::App&, const shell::Args&, const shell::Responder&);

}  // namespace commands
}  // namespace olix
