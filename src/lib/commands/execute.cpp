#include "lib/commands.hpp"
#include "lib/database.hpp"
#include "lib/statement_pool.hpp"

namespace olix::commands {

Reply execute(shell::App& app, const shell::Args& args) {
    auto query = args.required<std::string>("query");
    if (!query) {
        return std::unexpected(std::move(query.error()));
    }
    auto params = args.optional<std::vector<std::string>>("params");
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    auto data_dir = app.app_data_dir();
    if (!data_dir) {
        return std::unexpected(std::move(data_dir.error()));
    }
    const auto statements = app.state().get<StatementPool>();
    auto rows = olix::execute(*data_dir, *query, params->value_or(std::vector<std::string>{}),
                              statements ? statements->limits() : StatementLimits{});
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    return rows_to_json(*rows);
}

}  // namespace olix::commands
