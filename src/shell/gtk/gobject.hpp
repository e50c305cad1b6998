#pragma once
// Owning pointers for the GLib objects of the desktop shell.

#include <glib-object.h>

#include <memory>

namespace olix::shell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Holds one reference; adopt() takes a reference the caller already owns.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

struct GFree {
    void operator()(gpointer data) const { g_free(data); }
};
using GText = std::unique_ptr<char, GFree>;

}  // namespace olix::shell::gtk
