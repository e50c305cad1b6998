#include "shell/quiet_trim.hpp"

#include <glib.h>
#include <malloc.h>

namespace olix::shell {

QuietTrim::QuietTrim(std::chrono::milliseconds quiet) : quiet_(quiet) {}

QuietTrim::~QuietTrim() {
    if (source_ != 0) {
        g_source_remove(source_);
    }
}

void QuietTrim::touch() {
    last_ = std::chrono::steady_clock::now();
    // One timer per burst, not one per call: when it comes due early it waits
    // again for what is left of the quiet.
    if (source_ == 0) {
        arm(quiet_);
    }
}

void QuietTrim::arm(std::chrono::milliseconds after) {
    source_ = g_timeout_add(static_cast<guint>(after.count()), &QuietTrim::on_due, this);
}

int QuietTrim::on_due(void* self_data) {
    auto& self = *static_cast<QuietTrim*>(self_data);
    self.source_ = 0;
    const auto quiet_for = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - self.last_);
    if (quiet_for < self.quiet_) {
        self.arm(self.quiet_ - quiet_for);
    } else {
        malloc_trim(0);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace olix::shell
