#pragma once
// The fatal-error path: one "PANIC: panicked at file:line:column:" record at
// error level under "olix_lib" (only once the log sink is installed), then
// exit code 1 from whichever thread failed, without unwinding anything.

#include <source_location>
#include <string>
#include <string_view>

namespace olix {

// "panicked at file:line:column:\nmessage"
std::string panic_description(const std::source_location& where, std::string_view message);

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Makes std::terminate (an uncaught exception on any thread, a noexcept
// violation) take the fatal-error path.
void install_panic_hook();

}  // namespace olix
