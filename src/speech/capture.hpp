#pragma once
// Handles of a running dictation recording and of a running continuous
// listener, and the operations the capture commands call on them.

#include <optional>
#include <vector>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "speech/capture_thread.hpp"
#include "speech/record_loop.hpp"
#include "speech/ring_buffer.hpp"
#include "speech/stoppable_thread.hpp"

namespace olix::speech {

// One running recording: the stop channel's sender and the recording thread.
// Releasing a handle that was not stopped asks its thread to stop and does not
// wait, so a forgotten recording does not keep the microphone open.
class RecordingHandle {
public:
    RecordingHandle(Sender<bool> stop_sender, JoinHandle<RecordingResult> thread);

private:
    friend Result<std::vector<float>> stop_recording_capture(RecordingHandle handle);

    StoppableThread<RecordingResult> thread_;
};

// Opens the microphone and starts the recording thread, which takes a gate
// when the models directory is known. Errors of the capture set-up come back
// unchanged.
Result<RecordingHandle> begin_recording();

// Stops the recording and waits for its samples (mono, SAMPLE_RATE). Fails
// with the stream's error ("Stream error: ...") when the microphone was lost
// during the recording, with "sending on a closed channel" when the thread
// had already ended otherwise, and with "Recording thread panicked" when it
// failed.
Result<std::vector<float>> stop_recording_capture(RecordingHandle handle);

// The error for a recording thread that ended with an exception.
Error map_recording_join_error(std::exception_ptr payload);

// One running listener. Releasing the handle tells the thread to stop and
// returns at once; the thread lets go of the microphone within one wait.
class ListenerHandle {
public:
    ListenerHandle(ListenerBuffers buffers, Sender<bool> stop_sender, JoinHandle<void> thread);

    // The last `seconds` of the ring, oldest first (for grab_transcribe).
    std::vector<float> take_last_seconds(float seconds) const;
    // The samples pushed since the previous call, at most the ring's contents.
    std::vector<float> take_new_samples() const;
    float seconds_since_grab() const;
    float buffered_seconds() const;
    bool speaking() const;
    // The stream's error once the microphone was lost; the listener has then
    // ended, and its ring keeps what it heard.
    std::optional<Error> lost() const;

private:
    ListenerBuffers buffers_;
    StoppableThread<void> thread_;  // after the buffers: stopped before they go
};

// Opens the microphone and starts the listener thread, which takes a gate
// when it can. Errors of the capture set-up come back unchanged.
Result<ListenerHandle> begin_listener();

}  // namespace olix::speech
