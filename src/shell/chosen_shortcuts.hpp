#pragma once
// The shortcuts the page registered last, kept in a private file of the data
// folder: the next start takes them before the page is up, so that a press
// in the first seconds is not lost. Main thread only.

#include <filesystem>
#include <string>
#include <vector>

namespace olix::shell {

class ChosenShortcuts {
public:
    explicit ChosenShortcuts(std::filesystem::path file) : file_(std::move(file)) {}

    // What the file holds, as accelerator texts; none when it is missing or unusable.
    std::vector<std::string> load();
    // The page registered `texts`, or let them go: the file follows.
    void chosen(const std::vector<std::string>& texts);
    void dropped(const std::vector<std::string>& texts);

private:
    void save() const;

    std::filesystem::path file_;
    std::vector<std::string> texts_;
};

}  // namespace olix::shell
