// The database command: one statement of the page's on olix.db, its text
// parameters bound, its rows answered as text.
//
// A picture never travels through the page: a capture's insert takes the
// image of a clipboard snapshot as one of its parameters, a paste puts the
// picture a query reads straight on the clipboard, and a card gets a small
// copy of it. A picture's base64 is made and read on the statement's thread;
// the small copy, decoded and scaled, on the pool's picture threads, since it
// takes seconds for a large picture; only the clipboard's own steps run on
// the main loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/carried_copies.hpp"
#include "app/commands.hpp"
#include "common/base64.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "database/answer_rows.hpp"
#include "database/database.hpp"
#include "database/statement_groups.hpp"
#include "database/statement_pool.hpp"
#include "shell/backend.hpp"
#include "shell/clipboard.hpp"
#include "shell/image_preview.hpp"
#include "shell/main_loop.hpp"
#include "shell/png.hpp"

namespace olix::commands {

namespace {

struct Statement {
    std::string query;
    std::vector<std::string> params;
    std::filesystem::path data_dir;
    // The parameter (from 1) that takes the base64 of the snapshot's image.
    std::optional<std::uint64_t> image_param;
    std::optional<std::uint64_t> image_snapshot;  // the newest when absent
    // The copy that waited for the file (carried_copies.hpp) whose fields
    // are the params; it waits no more once stored.
    std::optional<std::uint64_t> carried;
    bool to_clipboard = false;
    std::optional<std::pair<int, int>> preview;  // the box a card's copy fits in
    // A statement of the same group in another turn stops this one.
    std::optional<std::string> group;
    std::optional<std::uint64_t> turn;
};

Result<Statement> statement_of(shell::App& app, const shell::Args& args) {
    Statement statement;
    OLIX_TRY_AS(statement.query, args.required<std::string>("query"));
    OLIX_TRY_AS(const auto params, args.optional<std::vector<std::string>>("params"));
    statement.params = params.value_or(std::vector<std::string>{});
    OLIX_TRY_AS(statement.data_dir, app.app_data_dir());
    OLIX_TRY_AS(statement.image_param, args.optional<std::uint64_t>("imageParam"));
    OLIX_TRY_AS(statement.image_snapshot, args.optional<std::uint64_t>("imageSnapshot"));
    OLIX_TRY_AS(statement.carried, args.optional<std::uint64_t>("carried"));
    if (statement.carried && statement.image_param) {
        return fail(
            "invalid arguments for command `execute`: a copy that waited brings its "
            "picture with it");
    }
    if (statement.image_param &&
        (*statement.image_param == 0 || *statement.image_param > statement.params.size())) {
        return fail(
            "invalid argument `imageParam` for command `execute`: expected the number "
            "of one of the params, from 1");
    }
    OLIX_TRY_AS(statement.group, args.optional<std::string>("group"));
    OLIX_TRY_AS(statement.turn, args.optional<std::uint64_t>("turn"));
    OLIX_TRY_AS(const auto to_clipboard, args.optional<bool>("toClipboard"));
    statement.to_clipboard = to_clipboard.value_or(false);
    OLIX_TRY_AS(const auto width, args.optional<std::uint64_t>("previewWidth"));
    OLIX_TRY_AS(const auto height, args.optional<std::uint64_t>("previewHeight"));
    if (width.has_value() != height.has_value() ||
        (width && (*width == 0 || *width > 4096 || *height == 0 || *height > 4096))) {
        return fail(
            "invalid argument `previewWidth` for command `execute`: expected a width and "
            "a height of 1 to 4096 pixels");
    }
    if (width) {
        statement.preview = {static_cast<int>(*width), static_cast<int>(*height)};
    }
    if (statement.to_clipboard && statement.preview) {
        return fail(
            "invalid arguments for command `execute`: a picture goes either to the "
            "clipboard or to a preview");
    }
    return statement;
}

// The first cell of the first row: the base64 of a picture.
Result<std::string> picture_of(const Statement& statement, const StatementLimits& limits) {
    OLIX_TRY_AS(Rows rows,
                olix::execute(statement.data_dir, statement.query, statement.params, limits));
    if (rows.empty() || rows.front().empty()) {
        return fail("the history holds no such picture");
    }
    return std::move(rows.front().front());
}

// [[base64 of the small copy, width, height]], the picture's own size. A
// picture too large to decode has an empty copy, which the page keeps as the
// card's, so that it is never tried again.
Reply preview_answer(std::string base64, std::pair<int, int> box) {
    OLIX_TRY_AS(const std::string png, shell::png_from_base64(base64));
    base64 = std::string();  // not held while the picture is decoded
    OLIX_TRY_AS(const shell::ImagePreview preview,
                shell::image_preview(png, box.first, box.second));
    if (preview.too_large()) {
        log::warn(log::target_app, "A picture of " + std::to_string(preview.width) + "×" +
                                       std::to_string(preview.height) +
                                       " pixels is too large to show on its card");
    }
    return rows_to_json(
        {{to_base64(preview.png), std::to_string(preview.width), std::to_string(preview.height)}});
}

// The picture is read here, and its small copy made on the picture threads,
// so that this statement's thread goes back to the statements at once.
void answer_preview(StatementPool* pool, const Statement& statement, const StatementLimits& limits,
                    const shell::Responder& done) {
    auto base64 = picture_of(statement, limits);
    if (!base64) {
        return done.reject(base64.error().message());
    }
    StatementPool::Job job = [base64 = std::move(*base64), box = *statement.preview,
                              done]() mutable {
        done.answer_json(preview_answer(std::move(base64), box));
    };
    if (pool == nullptr) {
        return job();
    }
    if (!pool->spawn_picture(std::move(job),
                             [done](const Error& refused) { done.reject(refused.message()); })) {
        done.reject("the program is stopping");
    }
}

// Decoded here, and written on the main loop, which owns the clipboard.
void write_to_clipboard(shell::App& app, const Statement& statement, const StatementLimits& limits,
                        const shell::Responder& done) {
    auto base64 = picture_of(statement, limits);
    auto picture = base64 ? shell::png_from_base64(*base64)
                          : Result<std::string>(std::unexpected(base64.error()));
    base64 = {};
    if (!picture) {
        return done.reject(picture.error().message());
    }
    shell::post_to_main([&app, png = std::move(*picture), done]() mutable {
        shell::ClipboardHost* host = app.backend().clipboard();
        if (host == nullptr) {
            return done.reject("the clipboard is not available here");
        }
        shell::ClipboardContent content;
        content.png = std::move(png);
        host->write(std::move(content), [done](Result<> written) { done.answer(written); });
    });
}

// The limits of a statement run now, with the answers' budget they point at
// held for as long as the statement runs. Not a share of the pool: the job
// that asks runs on one of its threads, and the last share let go there would
// have the pool wait for itself.
struct LimitsNow {
    StatementLimits limits;
    std::shared_ptr<AnswerBudget> budget;
};
LimitsNow statement_limits(shell::App& app) {
    StatementPool* const statements = app.state().get<StatementPool>().get();
    LimitsNow now{statements ? statements->limits() : StatementLimits{},
                  app.state().get<AnswerBudget>()};
    now.limits.answer_budget = now.budget.get();
    return now;
}

// Runs the job on the statement threads, or where there are none on the runtime.
void spawn_statement(shell::App& app, ThreadPool::Job job, const shell::Responder& done) {
    if (const auto statements = app.state().get<StatementPool>()) {
        if (statements->spawn(std::move(job),
                              [done](const Error& refused) { done.reject(refused.message()); })) {
            return;
        }
        return done.reject("the program is stopping");
    }
    app.runtime().spawn(std::move(job));
}

void run(shell::App& app, Statement statement, shell::SnapshotPtr snapshot,
         const shell::Responder& done) {
    // Joined as it comes, so that the newest to come is the one kept.
    StatementGroups::Replaced replaced;
    if (const auto groups = app.state().get<StatementGroups>(); groups && statement.group) {
        replaced = groups->join(*statement.group, statement.turn);
    }
    ThreadPool::Job job = [&app, statement = std::move(statement), snapshot = std::move(snapshot),
                           replaced = std::move(replaced), done]() mutable {
        StatementPool* const statements = app.state().get<StatementPool>().get();
        const LimitsNow now = statement_limits(app);
        StatementLimits limits = now.limits;
        limits.replaced = replaced.get();
        if (snapshot) {
            statement.params[*statement.image_param - 1] = to_base64(*snapshot->content.png);
            snapshot.reset();  // the picture's bytes are not held for the rest
        }
        if (statement.to_clipboard) {
            return write_to_clipboard(app, statement, limits, done);
        }
        if (statement.preview) {
            return answer_preview(statements, statement, limits, done);
        }
        const auto carried = statement.carried ? app.state().get<CarriedCopies>() : nullptr;
        if (statement.carried) {
            auto fields = carried ? carried->take(*statement.carried)
                                  : Result<CarriedCopies::Fields>(fail("copies cannot wait here"));
            if (!fields) {
                return done.reject(fields.error().message());
            }
            statement.params = std::move(*fields);
        }
        // The answer is the JSON text itself, built once from the engine's cells.
        Reply answer =
            olix::execute_json(statement.data_dir, statement.query, statement.params, limits);
        if (carried) {
            carried->settle(*statement.carried, answer.has_value());
        }
        done.answer_json(std::move(answer));
    };
    spawn_statement(app, std::move(job), done);
}

}  // namespace

void execute(shell::App& app, const shell::Args& args, const shell::Responder& done) {
    auto statement = statement_of(app, args);
    if (!statement) {
        return done.reject(statement.error().message());
    }
    if (!statement->image_param) {
        return run(app, std::move(*statement), nullptr, done);
    }
    shell::ClipboardHost* host = app.backend().clipboard();
    if (host == nullptr) {
        return done.reject("the clipboard is not available here");
    }
    const std::optional<std::uint64_t> id = statement->image_snapshot;
    host->snapshot(id, [&app, statement = std::move(*statement),
                        done](Result<shell::SnapshotPtr> snapshot) mutable {
        if (!snapshot) {
            return done.reject(snapshot.error().message());
        }
        if (!*snapshot || !(*snapshot)->content.png) {
            return done.reject("the clipboard holds no image");
        }
        run(app, std::move(statement), std::move(*snapshot), done);
    });
}

void execute_each(shell::App& app, const shell::Args& args, const shell::Responder& done) {
    auto queries = args.required<std::vector<std::string>>("queries");
    auto data_dir = app.app_data_dir();
    if (!queries || !data_dir) {
        return done.reject((queries ? data_dir.error() : queries.error()).message());
    }
    ThreadPool::Job job = [&app, queries = std::move(*queries), data_dir = std::move(*data_dir),
                           done] {
        const LimitsNow now = statement_limits(app);
        done.answer_json(olix::execute_each_json(data_dir, queries, now.limits));
    };
    spawn_statement(app, std::move(job), done);
}

}  // namespace olix::commands
