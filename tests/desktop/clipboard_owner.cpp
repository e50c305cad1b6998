// Owns the CLIPBOARD selection with the given targets, the way a password
// manager or a rich editor does, which xclip's single target cannot:
//
//   clipboard_owner TARGET=TEXT ...
//
// It writes "owned" once the selection is its own, serves TARGETS and each
// target until another client takes the selection, then exits.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

void answer(Display* display, const XSelectionRequestEvent& request,
            const std::map<Atom, std::string>& targets) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property == None ? request.target : request.property;
    const Atom targets_atom = XInternAtom(display, "TARGETS", False);
    if (request.target == targets_atom) {
        std::vector<Atom> offered{targets_atom};
        for (const auto& [atom, value] : targets) {
            offered.push_back(atom);
        }
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()),
                        static_cast<int>(offered.size()));
    } else if (const auto found = targets.find(request.target); found != targets.end()) {
        XChangeProperty(display, request.requestor, reply.property, request.target, 8,
                        PropModeReplace,
                        reinterpret_cast<const unsigned char*>(found->second.data()),
                        static_cast<int>(found->second.size()));
    } else {
        reply.property = None;  // refused
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "clipboard_owner: no X display\n");
        return 2;
    }
    std::map<Atom, std::string> targets;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "clipboard_owner: expected TARGET=TEXT, got %s\n", argv[i]);
            return 2;
        }
        targets[XInternAtom(display, argument.substr(0, equals).c_str(), False)] =
            argument.substr(equals + 1);
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) {
        std::fprintf(stderr, "clipboard_owner: could not take the clipboard\n");
        return 1;
    }
    std::printf("owned\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            answer(display, event.xselectionrequest, targets);
        } else if (event.type == SelectionClear) {
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
