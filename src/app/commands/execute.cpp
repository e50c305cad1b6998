// The database command: one statement of the page's on olix.db, its text
// parameters bound, its rows answered as text.

#include "app/commands.hpp"
#include "common/try.hpp"
#include "database/database.hpp"
#include "database/statement_pool.hpp"

namespace olix::commands {

Reply execute(shell::App& app, const shell::Args& args) {
    OLIX_TRY_AS(const std::string query, args.required<std::string>("query"));
    OLIX_TRY_AS(const auto params, args.optional<std::vector<std::string>>("params"));
    OLIX_TRY_AS(const std::filesystem::path data_dir, app.app_data_dir());
    const auto statements = app.state().get<StatementPool>();
    StatementLimits limits = statements ? statements->limits() : StatementLimits{};
    const auto answers = app.state().get<AnswerBudget>();
    limits.answer_budget = answers.get();
    // The answer is the JSON text itself, built once from the engine's cells.
    return olix::execute_json(data_dir, query, params.value_or(std::vector<std::string>{}), limits);
}

}  // namespace olix::commands
