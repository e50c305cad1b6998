#pragma once
// Managed state: one shared value per type, registered while the application
// is built and handed to the commands that ask for it.

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace olix::shell {

class StateManager {
public:
    // Registers a value; a second value of the same type is ignored (false).
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered value, or null when none of that type was registered.
    template <class T>
    std::shared_ptr<T> get() const {
        const auto found = values_.find(std::type_index(typeid(T)));
        if (found == values_.end()) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(found->second);
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace olix::shell
