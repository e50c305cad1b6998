#include "common/panic.hpp"

#include <cstdlib>
#include <exception>

#include "common/log.hpp"

namespace olix {

std::string panic_description(const std::source_location& where, std::string_view message) {
    std::string text = "panicked at ";
    text += where.file_name();
    text += ':';
    text += std::to_string(where.line());
    text += ':';
    text += std::to_string(where.column());
    text += ":\n";
    text += message;
    return text;
}

namespace {

[[noreturn]] void die(const std::source_location& where, std::string_view message) {
    if (log::enabled(log::Level::Error)) {
        log::error(log::target_app, "PANIC: " + panic_description(where, message));
        log::flush();
    }
    std::_Exit(1);
}

[[noreturn]] void on_terminate() {
    std::string message;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& failure) {
            message = failure.what();
        } catch (...) {
            message = "unknown exception";
        }
    }
    // std::terminate carries no source location of the failure itself.
    die(std::source_location::current(), message);
}

}  // namespace

void panic(std::string_view message, std::source_location where) {
    die(where, message);
}

void install_panic_hook() {
    std::set_terminate(on_terminate);
}

}  // namespace olix
