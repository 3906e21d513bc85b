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
constexpr int64_t kProbeTimeoutUs = 500000;

const SpecialKey* special_by_keysym(uint32_t keysym) {
    if (keysym == 0) return nullptr;
    for (const SpecialKey& key : special_keys())
        if (key.x11_keysym == keysym) return &key;
    return nullptr;
}

uint32_t read32(const unsigned char* p, bool swapped) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return swapped ? bswap_32(v) : v;
}

}  // namespace

RecordListener::~RecordListener() {
    stop();
}

void RecordListener::start() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (running_) return;
    try {
        control_ = open_display(kNeedRecord);
        Display* control = control_.get();
        prepare(control);

        const Window root = DefaultRootWindow(control);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = PropertyChangeMask;
        probe_window_ =
            XCreateWindow(control, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attributes);
        probe_atom_ = XInternAtom(control, "_VADEZARU_CLOCK", False);
        clock_.reset();
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pause_us(0, 1000);
        for (int i = 0; i < kInitialProbes; ++i) {
            probe();
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        }

        std::vector<XRecordRange*> wanted = ranges();
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control, 0, &clients, 1, wanted.data(),
                                        static_cast<int>(wanted.size()));
        for (XRecordRange* range : wanted) XFree(range);
        XSync(control, False);
        if (!context_) throw InputError("Не удалось начать запись глобального ввода (RECORD).");

        data_ = open_display(kNeedRecord);
        recording_ = false;
        data_ended_ = false;
        data_thread_ = std::thread([this] {
            XRecordEnableContext(data_.get(), context_, &RecordListener::deliver,
                                 reinterpret_cast<XPointer>(this));
            std::lock_guard lock(data_mutex_);
            data_ended_ = true;
            data_cv_.notify_all();
        });
        std::unique_lock lock(data_mutex_);
        data_cv_.wait(lock, [this] { return recording_ || data_ended_; });
        if (!recording_) {
            lock.unlock();
            data_thread_.join();
            throw InputError("X-сервер не начал запись глобального ввода (RECORD).");
        }
    } catch (...) {
        release_connections();
        throw;
    }
    probe_quit_ = false;
    probe_thread_ = std::thread([this] { run_probes(); });
    running_ = true;
}

void RecordListener::stop() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (!running_) return;
    running_ = false;
    {
        std::lock_guard lock(probe_mutex_);
        probe_quit_ = true;
    }
    probe_cv_.notify_all();
    probe_thread_.join();
    {
        std::lock_guard lock(control_mutex_);
        // The server sends what it still holds, then ends the data; the thread delivers it all.
        XRecordDisableContext(control_.get(), context_);
        XSync(control_.get(), False);
    }
    data_thread_.join();
    release_connections();
}

void RecordListener::release_connections() {
    if (control_) {
        if (context_) XRecordFreeContext(control_.get(), context_);
        if (probe_window_) XDestroyWindow(control_.get(), probe_window_);
        XSync(control_.get(), False);
    }
    context_ = 0;
    probe_window_ = 0;
    data_.reset();
    control_.reset();
}

void RecordListener::deliver(XPointer self, XRecordInterceptData* data) {
    reinterpret_cast<RecordListener*>(self)->handle(data);
    XRecordFreeData(data);
}

void RecordListener::handle(XRecordInterceptData* data) {
    const int64_t arrived = monotonic_us();
    switch (data->category) {
        case XRecordStartOfData: {
            std::lock_guard lock(data_mutex_);
            recording_ = true;
            data_cv_.notify_all();
            break;
        }
        case XRecordFromServer: {
            if (data->data_len * 4 < sizeof(xEvent)) break;
            xEvent event;
            std::memcpy(&event, data->data, sizeof event);
            const int64_t happened = clock_.event_time(event.u.keyButtonPointer.time, arrived);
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

void RecordListener::run_probes() {
    std::unique_lock lock(probe_mutex_);
    while (!probe_cv_.wait_for(lock, kProbeInterval, [this] { return probe_quit_; })) {
        lock.unlock();
        {
            std::lock_guard control(control_mutex_);
            probe();
        }
        lock.lock();
    }
}

bool RecordListener::probe() {
    Display* control = control_.get();
    const long value = 0;
    const int64_t sent = monotonic_us();
    XChangeProperty(control, probe_window_, probe_atom_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(control);
    for (;;) {
        while (XPending(control)) {
            XEvent event;
            XNextEvent(control, &event);
            if (event.type == PropertyNotify && event.xproperty.window == probe_window_) {
                clock_.add_probe(sent, monotonic_us(), static_cast<uint32_t>(event.xproperty.time));
                return true;
            }
        }
        const int64_t left_us = sent + kProbeTimeoutUs - monotonic_us();
        if (left_us <= 0) return false;
        pollfd fd{ConnectionNumber(control), POLLIN, 0};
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
    if (!special) special = special_by_keysym(keysym);
    if (special) {
        key.kind = Key::Kind::special;
        key.name = std::string(special->name);
        key.repr = key_code_text(special->x11_keysym);
        return key;
    }
    // A key without a keysym can only be told by its keycode.
    key.repr = keysym != 0 ? key_code_text(keysym) : keycode_text(static_cast<uint32_t>(keycode));
    if (const char32_t ucs = keysym_to_ucs(keysym)) {
        key.kind = Key::Kind::character;
        key.name = utf8_encode(ucs);
    }
    return key;
}

void KeyboardListener::prepare(Display* control) {
    int event = 0;
    int error = 0;
    if (!XQueryExtension(control, XkbName, &xkb_opcode_, &event, &error))
        throw InputError("Глобальный ввод недоступен: нет расширения XKEYBOARD.");
    if (!keymap_.fetch(control))
        throw InputError("Не удалось прочитать раскладку клавиатуры X-сервера.");
    down_ = {};
}

std::vector<XRecordRange*> KeyboardListener::ranges() {
    XRecordRange* keys = XRecordAllocRange();
    keys->device_events.first = KeyPress;
    keys->device_events.last = KeyRelease;
    keys->core_requests.first = X_ChangeKeyboardMapping;
    keys->core_requests.last = X_ChangeKeyboardMapping;
    keys->ext_requests.ext_major.first = static_cast<unsigned char>(xkb_opcode_);
    keys->ext_requests.ext_major.last = static_cast<unsigned char>(xkb_opcode_);
    keys->ext_requests.ext_minor.first = X_kbSetMap;
    keys->ext_requests.ext_minor.last = X_kbSetMap;
    XRecordRange* load = XRecordAllocRange();
    load->ext_requests.ext_major = keys->ext_requests.ext_major;
    load->ext_requests.ext_minor.first = X_kbGetKbdByName;
    load->ext_requests.ext_minor.last = X_kbGetKbdByName;
    return {keys, load};
}

void KeyboardListener::on_event(const xEvent& event, EventTime time) {
    const int type = event.u.u.type & 0x7f;
    const int keycode = event.u.u.detail;
    if (type == KeyPress) {
        down_[keycode] = describe(keymap_, keycode, event.u.keyButtonPointer.state);
        if (callbacks_.on_press) callbacks_.on_press(*down_[keycode], time);
    } else if (type == KeyRelease) {
        Key key = down_[keycode] ? std::move(*down_[keycode])
                                 : describe(keymap_, keycode, event.u.keyButtonPointer.state);
        down_[keycode].reset();
        if (callbacks_.on_release) callbacks_.on_release(key, time);
    }
}

void KeyboardListener::on_request(const unsigned char* data, size_t size, bool swapped) {
    if (size < 8) return;
    if (data[0] == X_ChangeKeyboardMapping) {
        const int count = data[1];
        const int first = data[4];
        const int width = data[5];
        if (size < 8 + static_cast<size_t>(count) * width * 4) return;
        std::vector<uint32_t> keysyms(static_cast<size_t>(count) * width);
        for (size_t i = 0; i < keysyms.size(); ++i) keysyms[i] = read32(data + 8 + 4 * i, swapped);
        keymap_.apply_core_change(first, count, width, keysyms.data());
    } else if (data[0] == xkb_opcode_) {
        // A whole new mapping (a layout loaded, say): read it again from the server.
        with_control([this](Display* control) { keymap_.fetch(control); });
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
    range->device_events.first = ButtonPress;
    range->device_events.last = MotionNotify;
    return {range};
}

void MouseListener::on_event(const xEvent& event, EventTime time) {
    const int type = event.u.u.type & 0x7f;
    const int x = event.u.keyButtonPointer.rootX;
    const int y = event.u.keyButtonPointer.rootY;
    if (type == MotionNotify) {
        if (callbacks_.on_move) callbacks_.on_move(x, y, time);
        return;
    }
    if (type != ButtonPress && type != ButtonRelease) return;
    const int button = event.u.u.detail;
    if (button >= 4 && button <= 7) {
        // Wheel steps come as a press and a release each; the press is the step.
        if (type == ButtonPress && callbacks_.on_scroll) {
            const int dx = button == 6 ? -1 : button == 7 ? 1 : 0;
            const int dy = button == 4 ? 1 : button == 5 ? -1 : 0;
            callbacks_.on_scroll(x, y, dx, dy, time);
        }
        return;
    }
    if (callbacks_.on_click)
        callbacks_.on_click(x, y, button_name(button), type == ButtonPress, time);
}

}  // namespace platform::x11
