#pragma once
// Handles of a running recording and a running continuous listener. The
// microphone side that fills them is built with the speech capture.

namespace olix::audio {

class RecordingHandle {};
class ListenerHandle {};

}  // namespace olix::audio
