/*
 * Streams global input from the X server and turns it into timed callbacks. start() opens the
 * control connection, lets the subclass prepare, calibrates the clock, creates the recording and
 * waits until a data thread reports that it runs; a probe thread then keeps the clock calibrated.
 * Recorded data goes from _deliver() through _handle() to the subclass's on_event() or
 * on_request(), on the data thread. Once threads run, the control connection is shared under
 * _control_mutex. stop() ends the probes first, then the recording, and closes the connections
 * last.
 */
#include "record_listener.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XKBproto.h>
#include <byteswap.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <random>

#include "keysyms.h"
#include "platform/named_keys.h"

namespace platform::x11 {

namespace {

// Clock probes: a few at start, spread over a millisecond, then one every interval. Each one is
// output to a client, which also makes the server hand over the recorded data it holds back.
constexpr int kInitialProbes = 12;
constexpr auto kProbeInterval = std::chrono::milliseconds(100);
// An unanswered probe holds _control_mutex for about this long at most, and stop() and
// with_control() wait for it meanwhile.
constexpr int64_t kProbeTimeoutUs = 500000;

const SpecialKey* special_by_keysym(uint32_t keysym) {
    // A key without a keysym must not match an entry whose x11_keysym is 0.
    if (keysym == 0) return nullptr;
    for (const SpecialKey& key : special_keys())
        if (key.x11_keysym == keysym) return &key;
    return nullptr;
}

uint32_t read32(const unsigned char* p, bool swapped) {
    uint32_t v = 0;
    // Copying avoids any demand on the alignment of p. When swapped, 0x61000000 is read as
    // 0x00000061.
    std::memcpy(&v, p, sizeof v);
    return swapped ? bswap_32(v) : v;
}

}  // namespace

RecordListener::~RecordListener() {
    // The subclass destructors call stop() themselves, because callbacks still need the derived
    // object; by now this call normally finds nothing running.
    stop();
}

void RecordListener::start() {
    std::lock_guard lifecycle(_lifecycle_mutex);
    // A second start() while running does nothing; after stop() the listener can be started again.
    if (_running) return;
    try {
        _control = open_display(kNeedRecord);
        Display* control = _control.get();
        // Must come before ranges(): the keyboard's ranges use the opcode that prepare() finds.
        prepare(control);

        const Window root = DefaultRootWindow(control);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        // The server answers a property change on this window with a PropertyNotify that carries
        // its time, which is what _probe() waits for. The window needs no mapping for that.
        attributes.event_mask = PropertyChangeMask;
        _probe_window =
            XCreateWindow(control, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attributes);
        _probe_atom = XInternAtom(control, "_VADEZARU_CLOCK", False);
        // The server may not be the one of an earlier run, so its old offset must not count.
        _clock.reset();
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pause_us(0, 1000);
        // Random pauses let the probes fall at different points of the server's millisecond, which
        // narrows the offset more than evenly placed ones might. No other thread uses the
        // connection yet, so _probe() runs without _control_mutex.
        for (int i = 0; i < kInitialProbes; ++i) {
            _probe();
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        }

        std::vector<XRecordRange*> wanted = ranges();
        XRecordClientSpec clients = XRecordAllClients;
        _context = XRecordCreateContext(control, 0, &clients, 1, wanted.data(),
                                        static_cast<int>(wanted.size()));
        for (XRecordRange* range : wanted) XFree(range);
        // The context is used next from another connection, and the server keeps no order between
        // connections: creation must be finished before that.
        XSync(control, False);
        if (!_context) throw InputError("Не удалось начать запись глобального ввода (RECORD).");

        _data = open_display(kNeedRecord);
        // Reset before the thread exists, so no lock is needed.
        _recording = false;
        _data_ended = false;
        // XRecordEnableContext blocks until the recording is disabled, or returns early when it
        // cannot start. Either way _data_ended is set afterwards, so that start() cannot wait
        // forever on a failed start.
        _data_thread = std::thread([this] {
            XRecordEnableContext(_data.get(), _context, &RecordListener::_deliver,
                                 reinterpret_cast<XPointer>(this));
            std::lock_guard lock(_data_mutex);
            _data_ended = true;
            _data_cv.notify_all();
        });
        std::unique_lock lock(_data_mutex);
        _data_cv.wait(lock, [this] { return _recording || _data_ended; });
        // The call returned without a start of data. The thread has to be joined before the error
        // leaves, since a later start() assigns to _data_thread and assigning over a joinable
        // thread terminates the program.
        if (!_recording) {
            lock.unlock();
            _data_thread.join();
            throw InputError("X-сервер не начал запись глобального ввода (RECORD).");
        }
    } catch (...) {
        // Works for any stage reached above, as it checks what exists.
        _release_connections();
        throw;
    }
    // The probe thread starts after recording is confirmed, so the failure paths above have no
    // such thread to end.
    _probe_quit = false;
    _probe_thread = std::thread([this] { _run_probes(); });
    _running = true;
}

void RecordListener::stop() {
    std::lock_guard lifecycle(_lifecycle_mutex);
    if (!_running) return;
    _running = false;
    {
        std::lock_guard lock(_probe_mutex);
        // Set under the mutex, so that the probe thread cannot test the flag, miss the
        // notification and then sleep a whole interval.
        _probe_quit = true;
    }
    _probe_cv.notify_all();
    _probe_thread.join();
    {
        // The lock ends with this block, before the data thread is joined: that thread may be
        // waiting for the same mutex in with_control() to reread the mapping, and joining under
        // the lock would deadlock.
        std::lock_guard lock(_control_mutex);
        // The server sends what it still holds, then ends the data; the thread delivers it all.
        XRecordDisableContext(_control.get(), _context);
        XSync(_control.get(), False);
    }
    _data_thread.join();
    _release_connections();
}

// Expects both threads to be finished or never started, since it closes the connections they use.
// The context and the window are released while their control connection is still open, and the
// ids go back to 0 so that a later call does not free them again.
void RecordListener::_release_connections() {
    if (_control) {
        if (_context) XRecordFreeContext(_control.get(), _context);
        if (_probe_window) XDestroyWindow(_control.get(), _probe_window);
        XSync(_control.get(), False);
    }
    _context = 0;
    _probe_window = 0;
    _data.reset();
    _control.reset();
}

void RecordListener::_deliver(XPointer self, XRecordInterceptData* data) {
    reinterpret_cast<RecordListener*>(self)->_handle(data);
    // RECORD hands ownership of each data block to the callback, whatever its category.
    XRecordFreeData(data);
}

void RecordListener::_handle(XRecordInterceptData* data) {
    // Taken before any other work, because the arrival time is an upper bound for when the event
    // happened.
    const int64_t arrived = monotonic_us();
    switch (data->category) {
        case XRecordStartOfData: {
            std::lock_guard lock(_data_mutex);
            // Wakes start(), which returns to its caller only after this.
            _recording = true;
            _data_cv.notify_all();
            break;
        }
        case XRecordFromServer: {
            // data_len counts four-byte units; a wire event has 32 bytes, so fewer than 8 units
            // are ignored.
            if (data->data_len * 4 < sizeof(xEvent)) break;
            xEvent event;
            std::memcpy(&event, data->data, sizeof event);
            const int64_t happened = _clock.event_time(event.u.keyButtonPointer.time, arrived);
            // Moves the time from the monotonic to the wall clock by their present difference: an
            // event 2000 us before now on one is 2000 us before now on the other.
            const EventTime time = happened + (wall_us() - monotonic_us());
            try {
                on_event(event, time);
            } catch (...) {
                // A failing callback must not end the listener's thread.
            }
            break;
        }
        case XRecordFromClient:
            on_request(data->data, data->data_len * 4, data->client_swapped);
            break;
        default:
            break;
    }
}

void RecordListener::_run_probes() {
    std::unique_lock lock(_probe_mutex);
    // wait_for returns the value of _probe_quit: false after each interval without a stop, which
    // runs a probe, and true as soon as stop() sets it.
    while (!_probe_cv.wait_for(lock, kProbeInterval, [this] { return _probe_quit; })) {
        // The probe can take long, and stop() must be able to set the flag meanwhile.
        lock.unlock();
        {
            std::lock_guard control(_control_mutex);
            _probe();
        }
        lock.lock();
    }
}

// Measures one round trip for the clock; false means no answer in time or a lost connection, and
// the clock then keeps what it knows. The caller holds _control_mutex once other threads run.
bool RecordListener::_probe() {
    Display* control = _control.get();
    // Xlib takes format 32 data as an array of long, whatever the size of long. The value itself
    // does not matter, as replacing a property with the same value still sends the notification.
    const long value = 0;
    // Read before the request is written, so that the server's stamp surely falls between the two
    // local times.
    const int64_t sent = monotonic_us();
    XChangeProperty(control, _probe_window, _probe_atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(control);
    for (;;) {
        // Events already read into Xlib's queue must be drained first, since poll() sees only the
        // socket and would wait although the answer is here.
        while (XPending(control)) {
            XEvent event;
            XNextEvent(control, &event);
            if (event.type == PropertyNotify && event.xproperty.window == _probe_window) {
                _clock.add_probe(sent, monotonic_us(), static_cast<uint32_t>(event.xproperty.time));
                return true;
            }
        }
        const int64_t left_us = sent + kProbeTimeoutUs - monotonic_us();
        if (left_us <= 0) return false;
        pollfd fd{ConnectionNumber(control), POLLIN, 0};
        // The division rounds down, so one millisecond is added: 400 us left gives a wait of 1 ms,
        // not a busy loop of zero waits.
        poll(&fd, 1, static_cast<int>(left_us / 1000) + 1);
        // A connection that has gone never answers.
        if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
}

// --- keyboard

Key KeyboardListener::describe(const Keymap& keymap, int keycode, unsigned state) {
    Key key;
    // Special keys by their first level, so that Shift+Tab is still tab and Shift+Alt still alt.
    const uint32_t base = keymap.base_keysym(keycode, state);
    const uint32_t keysym = keymap.lookup(keycode, state);
    const SpecialKey* special = special_by_keysym(base);
    // Catches a special keysym that is on a higher level while the first level has an ordinary
    // one.
    if (!special) special = special_by_keysym(keysym);
    if (special) {
        key.kind = Key::Kind::special;
        key.name = std::string(special->name);
        // Uses the entry's keysym, not the one read with modifiers, so that Shift+Tab and Tab have
        // the same repr.
        key.repr = key_code_text(special->x11_keysym);
        return key;
    }
    // A key without a keysym can only be told by its keycode.
    key.repr = keysym != 0 ? key_code_text(keysym) : keycode_text(static_cast<uint32_t>(keycode));
    // A keysym without a character, such as a dead key, keeps the default kind and name and is
    // told by its repr.
    if (const char32_t ucs = keysym_to_ucs(keysym)) {
        key.kind = Key::Kind::character;
        key.name = utf8_encode(ucs);
    }
    return key;
}

void KeyboardListener::prepare(Display* control) {
    int event = 0;
    int error = 0;
    // The server assigns the extension's major opcode, and both ranges() and on_request() rely on
    // it.
    if (!XQueryExtension(control, XkbName, &_xkb_opcode, &event, &error))
        throw InputError("Глобальный ввод недоступен: нет расширения XKEYBOARD.");
    // Read here before the data thread exists; afterwards that thread alone uses _keymap, so the
    // map has no lock.
    if (!_keymap.fetch(control))
        throw InputError("Не удалось прочитать раскладку клавиатуры X-сервера.");
    // A key still down when an earlier run stopped must not supply the key for a release in this
    // one.
    _down = {};
}

std::vector<XRecordRange*> KeyboardListener::ranges() {
    XRecordRange* keys = XRecordAllocRange();
    keys->device_events.first = KeyPress;
    keys->device_events.last = KeyRelease;
    keys->core_requests.first = X_ChangeKeyboardMapping;
    keys->core_requests.last = X_ChangeKeyboardMapping;
    keys->ext_requests.ext_major.first = static_cast<unsigned char>(_xkb_opcode);
    keys->ext_requests.ext_major.last = static_cast<unsigned char>(_xkb_opcode);
    keys->ext_requests.ext_minor.first = X_kbSetMap;
    keys->ext_requests.ext_minor.last = X_kbSetMap;
    // A range holds one span of minor opcodes and these two requests are not neighbours, so a
    // second range keeps the requests between them out.
    XRecordRange* load = XRecordAllocRange();
    load->ext_requests.ext_major = keys->ext_requests.ext_major;
    load->ext_requests.ext_minor.first = X_kbGetKbdByName;
    load->ext_requests.ext_minor.last = X_kbGetKbdByName;
    return {keys, load};
}

void KeyboardListener::on_event(const xEvent& event, EventTime time) {
    // The top bit marks events made with SendEvent and is not part of the type.
    const int type = event.u.u.type & 0x7f;
    const int keycode = event.u.u.detail;
    if (type == KeyPress) {
        // The detail is one byte, so it fits the 256 entries. An auto-repeated press overwrites
        // the entry with the key as read now.
        _down[keycode] = describe(_keymap, keycode, event.u.keyButtonPointer.state);
        if (_callbacks.on_press) _callbacks.on_press(*_down[keycode], time);
    } else if (type == KeyRelease) {
        // A release without a remembered press, as for a key held when listening began, is read
        // with the current mapping.
        Key key = _down[keycode] ? std::move(*_down[keycode])
                                 : describe(_keymap, keycode, event.u.keyButtonPointer.state);
        _down[keycode].reset();
        if (_callbacks.on_release) _callbacks.on_release(key, time);
    }
}

void KeyboardListener::on_request(const unsigned char* data, size_t size, bool swapped) {
    // Eight bytes are the fixed part of ChangeKeyboardMapping; the fields below lie within it.
    if (size < 8) return;
    if (data[0] == X_ChangeKeyboardMapping) {
        const int count = data[1];
        const int first = data[4];
        const int width = data[5];
        // Two keycodes with four keysyms each need 8 + 2 * 4 * 4 = 40 bytes; a shorter block is
        // dropped rather than read past its end.
        if (size < 8 + static_cast<size_t>(count) * width * 4) return;
        std::vector<uint32_t> keysyms(static_cast<size_t>(count) * width);
        // The counts above are single bytes and need no swapping; the keysyms do when the client's
        // byte order differs.
        for (size_t i = 0; i < keysyms.size(); ++i) keysyms[i] = read32(data + 8 + 4 * i, swapped);
        // Requests and events arrive here in one stream, so a key pressed before the change has
        // already been read with the old mapping.
        _keymap.apply_core_change(first, count, width, keysyms.data());
    } else if (data[0] == _xkb_opcode) {
        // A whole new mapping (a layout loaded, say): read it again from the server.
        with_control([this](Display* control) { _keymap.fetch(control); });
    }
}

// --- mouse

std::string MouseListener::button_name(int button) {
    switch (button) {
        case 1:
            return "left";
        case 2:
            return "middle";
        case 3:
            return "right";
        case 8:
            return "x1";
        case 9:
            return "x2";
        default:
            return "button" + std::to_string(button);
    }
}

std::vector<XRecordRange*> MouseListener::ranges() {
    XRecordRange* range = XRecordAllocRange();
    // The span from ButtonPress to MotionNotify includes ButtonRelease, which lies between them.
    range->device_events.first = ButtonPress;
    range->device_events.last = MotionNotify;
    return {range};
}

void MouseListener::on_event(const xEvent& event, EventTime time) {
    const int type = event.u.u.type & 0x7f;
    const int x = event.u.keyButtonPointer.rootX;
    const int y = event.u.keyButtonPointer.rootY;
    if (type == MotionNotify) {
        if (_callbacks.on_move) _callbacks.on_move(x, y, time);
        return;
    }
    if (type != ButtonPress && type != ButtonRelease) return;
    const int button = event.u.u.detail;
    // Wheel buttons never reach on_click, neither press nor release.
    if (button >= 4 && button <= 7) {
        // Wheel steps come as a press and a release each; the press is the step.
        if (type == ButtonPress && _callbacks.on_scroll) {
            const int dx = button == 6 ? -1 : button == 7 ? 1 : 0;
            // Up is positive and right is positive: button 5 gives dx 0 and dy -1, button 7 gives
            // dx 1 and dy 0.
            const int dy = button == 4 ? 1 : button == 5 ? -1 : 0;
            _callbacks.on_scroll(x, y, dx, dy, time);
        }
        return;
    }
    if (_callbacks.on_click)
        _callbacks.on_click(x, y, button_name(button), type == ButtonPress, time);
}

}  // namespace platform::x11
