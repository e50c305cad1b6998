// The copies that wait for olix.db, kept by the back end (carried_copies.hpp):
// "carry_copy" takes one that starts waiting, a picture bound from its
// clipboard snapshot as `execute` binds it, so that its bytes outlive the
// snapshot; "carried_copies" lists those that wait, the last run's first;
// "drop_carried" lets one go. `execute` with `carried` stores one.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/carried_copies.hpp"
#include "app/commands.hpp"
#include "common/base64.hpp"
#include "common/try.hpp"
#include "shell/backend.hpp"
#include "shell/clipboard.hpp"

namespace olix::commands {

namespace {

struct Copy {
    std::string insert;
    std::vector<std::string> fields;
    std::optional<std::uint64_t> image_param;
    std::optional<std::uint64_t> image_snapshot;  // the newest when absent
    std::uint64_t order = 0;
};

Result<Copy> copy_of(const shell::Args& args) {
    Copy copy;
    OLIX_TRY_AS(copy.insert, args.required<std::string>("query"));
    OLIX_TRY_AS(copy.fields, args.required<std::vector<std::string>>("params"));
    OLIX_TRY_AS(copy.image_param, args.optional<std::uint64_t>("imageParam"));
    OLIX_TRY_AS(copy.image_snapshot, args.optional<std::uint64_t>("imageSnapshot"));
    OLIX_TRY_AS(copy.order, args.required<std::uint64_t>("order"));
    if (copy.image_param && (*copy.image_param == 0 || *copy.image_param > copy.fields.size())) {
        return fail(
            "invalid argument `imageParam` for command `carry_copy`: expected the number "
            "of one of the params, from 1");
    }
    return copy;
}

std::string waiting_json(const CarriedCopies::Waiting& waiting) {
    return nlohmann::json{{"id", waiting.id}, {"bytes", waiting.bytes}}.dump();
}

// Off the main loop: a picture's base64 and the file's write take a while.
void keep(shell::App& app, Copy copy, shell::SnapshotPtr snapshot, const shell::Responder& done) {
    app.runtime().spawn([&app, copy = std::move(copy), snapshot = std::move(snapshot),
                         done]() mutable {
        const auto carried = app.state().get<CarriedCopies>();
        if (!carried) {
            return done.reject("copies cannot wait here");
        }
        if (snapshot) {
            copy.fields[*copy.image_param - 1] = to_base64(*snapshot->content.png);
            snapshot.reset();
        }
        auto kept = carried->add(std::move(copy.fields), std::move(copy.insert), copy.order);
        done.answer_json(kept ? Reply(waiting_json(*kept)) : Reply(std::unexpected(kept.error())));
    });
}

}  // namespace

void carry_copy(shell::App& app, const shell::Args& args, const shell::Responder& done) {
    auto copy = copy_of(args);
    if (!copy) {
        return done.reject(copy.error().message());
    }
    if (!copy->image_param) {
        return keep(app, std::move(*copy), nullptr, done);
    }
    shell::ClipboardHost* host = app.backend().clipboard();
    if (host == nullptr) {
        return done.reject("the clipboard is not available here");
    }
    const std::optional<std::uint64_t> id = copy->image_snapshot;
    host->snapshot(
        id, [&app, copy = std::move(*copy), done](Result<shell::SnapshotPtr> snapshot) mutable {
            if (!snapshot) {
                return done.reject(snapshot.error().message());
            }
            if (!*snapshot || !(*snapshot)->content.png) {
                return done.reject("the clipboard holds no image");
            }
            keep(app, std::move(copy), std::move(*snapshot), done);
        });
}

Reply carried_copies(shell::App& app, const shell::Args&) {
    nlohmann::json list = nlohmann::json::array();
    if (const auto carried = app.state().get<CarriedCopies>()) {
        for (const CarriedCopies::Waiting& waiting : carried->waiting()) {
            list.push_back({{"id", waiting.id}, {"bytes", waiting.bytes}});
        }
    }
    return list.dump();
}

Reply drop_carried(shell::App& app, const shell::Args& args) {
    OLIX_TRY_AS(const std::uint64_t id, args.required<std::uint64_t>("id"));
    if (const auto carried = app.state().get<CarriedCopies>()) {
        carried->drop(id);
    }
    return std::string("null");
}

}  // namespace olix::commands
