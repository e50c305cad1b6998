#include "common/error.hpp"

#include <cstring>

namespace olix {

std::string Error::message() const {
    std::string text;
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        if (i > 0) {
            text += ": ";
        }
        text += chain_[i];
    }
    return text;
}

Error os_error(int code) {
    return Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

}  // namespace olix
