#pragma once

// Listening through the RECORD extension. Each listener has two connections of its own: one that
// the server streams the recorded protocol to, read by the listener's thread inside the blocking
// XRecordEnableContext, and a control connection that creates and ends the recording and probes
// the server's clock from a second thread.

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "connection.h"
#include "keymap.h"
#include "platform/input.h"
#include "server_clock.h"

namespace platform::x11 {

class RecordListener : public Listener {
public:
    ~RecordListener() override;
    // Returns once recording runs: input from then on is reported.
    void start() override;
    // Waits for the listener's thread; must not be called from a callback.
    void stop() override;

protected:
    // On the starting thread, before recording begins.
    virtual void prepare(Display* control) = 0;
    // The protocol to record; ranges come from XRecordAllocRange and are freed by the caller.
    virtual std::vector<XRecordRange*> ranges() = 0;
    // On the listener's thread, in the order the server handled them.
    virtual void on_event(const xEvent& event, EventTime time) = 0;
    virtual void on_request(const unsigned char* data, size_t size, bool swapped) = 0;

    // For the listener's thread: the control connection, taken from the clock probes.
    template <class F>
    void with_control(F f) {
        std::lock_guard lock(_control_mutex);
        f(_control.get());
    }

private:
    static void _deliver(XPointer self, XRecordInterceptData* data);
    void _handle(XRecordInterceptData* data);
    void _run_probes();
    bool _probe();
    void _release_connections();

    std::mutex _lifecycle_mutex;
    bool _running = false;

    DisplayPtr _control;
    DisplayPtr _data;
    std::mutex _control_mutex;
    XRecordContext _context = 0;
    Window _probe_window = 0;
    Atom _probe_atom = 0;
    ServerClock _clock;

    std::thread _data_thread;
    std::mutex _data_mutex;
    std::condition_variable _data_cv;
    bool _recording = false;
    bool _data_ended = false;

    std::thread _probe_thread;
    std::mutex _probe_mutex;
    std::condition_variable _probe_cv;
    bool _probe_quit = false;
};

class KeyboardListener : public RecordListener {
public:
    explicit KeyboardListener(KeyboardCallbacks callbacks) : _callbacks(std::move(callbacks)) {}
    ~KeyboardListener() override { stop(); }

    // The key a client reads for `keycode` in the event state `state`.
    static Key describe(const Keymap& keymap, int keycode, unsigned state);

private:
    void prepare(Display* control) override;
    std::vector<XRecordRange*> ranges() override;
    void on_event(const xEvent& event, EventTime time) override;
    void on_request(const unsigned char* data, size_t size, bool swapped) override;

    KeyboardCallbacks _callbacks;
    // The key each keycode reported when it went down: its release is the release of that key,
    // even when the modifiers or the mapping changed in between (a tool that maps a keysym onto
    // a spare keycode may take it back before the release).
    std::array<std::optional<Key>, 256> _down;
    // Follows the server's mapping through the recorded requests that change it, so that a key
    // is read with the mapping it was pressed under, however late its event arrives.
    Keymap _keymap;
    int _xkb_opcode = 0;
};

class MouseListener : public RecordListener {
public:
    explicit MouseListener(MouseCallbacks callbacks) : _callbacks(std::move(callbacks)) {}
    ~MouseListener() override { stop(); }

    // "left", "middle", "right", "x1", "x2", otherwise "button<N>".
    static std::string button_name(int button);

private:
    void prepare(Display*) override {}
    std::vector<XRecordRange*> ranges() override;
    void on_event(const xEvent& event, EventTime time) override;
    void on_request(const unsigned char*, size_t, bool) override {}

    MouseCallbacks _callbacks;
};

}  // namespace platform::x11
