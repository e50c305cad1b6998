// Owns the CLIPBOARD selection with the given targets, the way a password
// manager or a rich editor does, which xclip's single target cannot:
//
//   clipboard_owner [--silent] [--exit-after-ms=N] [--pieces=N --pause-ms=N] TARGET=TEXT ...
//
// It writes "owned" once the selection is its own, serves TARGETS and each
// target until another client takes the selection, then exits. Its window
// carries its process number, as toolkits set it.
//
// Misbehaving owners: --silent never answers, as a frozen program; with
// --exit-after-ms it quits that long after taking the selection, unanswered
// requests and all. --pieces serves each target in that many pieces (the
// INCR transfer of large contents), --pause-ms apart, as a slow program does.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    bool silent = false;
    int exit_after_ms = -1;
    std::size_t pieces = 1;
    int pause_ms = 0;
};

void notify(Display* display, const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = property;
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

void put(Display* display, Window window, Atom property, Atom type, const std::string& bytes) {
    XChangeProperty(display, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
}

// Waits until the requestor has taken the property in (deleted it).
void wait_taken(Display* display, Window requestor, Atom property) {
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == requestor &&
            event.xproperty.atom == property && event.xproperty.state == PropertyDelete) {
            return;
        }
    }
}

// The INCR transfer: the total size first, then each piece once the last is taken.
void send_in_pieces(Display* display, const XSelectionRequestEvent& request, Atom property,
                    const std::string& bytes, const Options& options) {
    XSelectInput(display, request.requestor, PropertyChangeMask);
    const long size = static_cast<long>(bytes.size());
    XChangeProperty(display, request.requestor, property, XInternAtom(display, "INCR", False), 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
    notify(display, request, property);
    const std::size_t piece = (bytes.size() + options.pieces - 1) / options.pieces;
    for (std::size_t at = 0;; at += piece) {
        wait_taken(display, request.requestor, property);
        std::this_thread::sleep_for(std::chrono::milliseconds(options.pause_ms));
        // The empty piece last says the transfer is over.
        put(display, request.requestor, property, request.target,
            at < bytes.size() ? bytes.substr(at, piece) : std::string());
        XFlush(display);
        if (at >= bytes.size()) {
            break;
        }
    }
    XSelectInput(display, request.requestor, NoEventMask);
}

void answer(Display* display, const XSelectionRequestEvent& request,
            const std::map<Atom, std::string>& targets, const Options& options) {
    const Atom property = request.property == None ? request.target : request.property;
    const Atom targets_atom = XInternAtom(display, "TARGETS", False);
    if (request.target == targets_atom) {
        std::vector<Atom> offered{targets_atom};
        for (const auto& [atom, value] : targets) {
            offered.push_back(atom);
        }
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()),
                        static_cast<int>(offered.size()));
        notify(display, request, property);
    } else if (const auto found = targets.find(request.target); found == targets.end()) {
        notify(display, request, None);  // refused
    } else if (options.pieces > 1) {
        send_in_pieces(display, request, property, found->second, options);
    } else {
        put(display, request.requestor, property, request.target, found->second);
        notify(display, request, property);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "clipboard_owner: no X display\n");
        return 2;
    }
    Options options;
    std::map<Atom, std::string> targets;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
        if (argument == "--silent") {
            options.silent = true;
        } else if (argument.starts_with("--exit-after-ms=")) {
            options.exit_after_ms = std::stoi(value);
        } else if (argument.starts_with("--pieces=")) {
            options.pieces = std::max(1, std::stoi(value));
        } else if (argument.starts_with("--pause-ms=")) {
            options.pause_ms = std::stoi(value);
        } else if (equals == std::string::npos || argument.starts_with("--")) {
            std::fprintf(stderr, "clipboard_owner: expected TARGET=TEXT, got %s\n", argv[i]);
            return 2;
        } else {
            targets[XInternAtom(display, argument.substr(0, equals).c_str(), False)] = value;
        }
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) {
        std::fprintf(stderr, "clipboard_owner: could not take the clipboard\n");
        return 1;
    }
    std::printf("owned\n");
    std::fflush(stdout);
    if (options.silent) {
        // Reads nothing, answers nothing: frozen, until its time is up or it is killed.
        if (options.exit_after_ms >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.exit_after_ms));
            return 0;  // the server drops the selection with the connection
        }
        for (;;) {
            ::pause();
        }
    }
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            answer(display, event.xselectionrequest, targets, options);
        } else if (event.type == SelectionClear) {
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
