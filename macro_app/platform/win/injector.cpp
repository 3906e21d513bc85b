#include "injector.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/named_keys.h"
#include "win_keys.h"
#include "win_text.h"

namespace platform::win {

namespace {

struct ButtonFlags {
    std::string_view name;
    DWORD down;
    DWORD up;
    DWORD data;
};

constexpr ButtonFlags kButtons[] = {
    {"left", MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0},
    {"right", MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0},
    {"middle", MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0},
    {"x1", MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1},
    {"x2", MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2},
};

const ButtonFlags* find_button(std::string_view name) {
    for (const ButtonFlags& button : kButtons)
        if (button.name == name) return &button;
    return nullptr;
}

// The largest wheel amount one event carries: the hooks and window messages read it as a short.
constexpr int kMaxWheelSteps = 0x7FFF / WHEEL_DELTA;

class WinInjector : public InputInjector {
public:
    void set_cursor_pos(int x, int y) override {
        if (!SetCursorPos(x, y))
            throw InputError(with_code("Не удалось переместить указатель мыши", GetLastError()));
    }

    std::pair<int, int> cursor_pos() override {
        POINT pt;
        if (!GetCursorPos(&pt))
            throw InputError(
                with_code("Не удалось узнать положение указателя мыши", GetLastError()));
        return {pt.x, pt.y};
    }

    bool has_button(const std::string& name) const override { return find_button(name); }

    void button(const std::string& name, bool down) override {
        const ButtonFlags* button = find_button(name);
        if (!button) throw InputError("Неизвестная кнопка мыши: «" + name + "».");
        _send({_mouse_input(down ? button->down : button->up, button->data)});
        std::erase(_held_buttons, button);
        if (down) _held_buttons.push_back(button);
    }

    void scroll(int dx, int dy) override {
        std::vector<INPUT> inputs;
        auto add = [&](DWORD flag, int steps) {
            while (steps) {
                const int part = std::clamp(steps, -kMaxWheelSteps, kMaxWheelSteps);
                inputs.push_back(_mouse_input(flag, static_cast<DWORD>(part * WHEEL_DELTA)));
                steps -= part;
            }
        };
        add(MOUSEEVENTF_WHEEL, dy);
        add(MOUSEEVENTF_HWHEEL, dx);
        _send(inputs);
    }

    bool has_special_key(const std::string& name) const override { return find_special_key(name); }

    bool prepares_keys() const override { return true; }
    void prepare_key(const std::string& name, bool special, bool down) override {
        try {
            _prepared = Prepared{name, special, down, _now(), _plan(name, special, down)};
        } catch (const InputError&) {
            _prepared.reset();  // the call itself says what is wrong
        }
    }

    void special_key(const std::string& name, bool down) override {
        _press(_planned(name, true, down), down);
    }

    void text_key(const std::string& text, bool down) override {
        _press(_planned(text, false, down), down);
    }

    // By what was sent, not by the text: a release step may meet another layout than its press.
    void release_held() override {
        std::vector<INPUT> inputs;
        const HKL layout = win::foreground_layout();
        for (UINT vk = 1; vk < _held_vk.size(); ++vk)
            if (_held_vk[vk]) inputs.push_back(_key_input(vk, false, layout));
        for (const std::wstring& units : _held_units)
            for (wchar_t unit : units) inputs.push_back(_unicode_input(unit, false));
        for (const ButtonFlags* button : _held_buttons)
            inputs.push_back(_mouse_input(button->up, button->data));
        _held_vk = {};
        _held_units.clear();
        _held_buttons.clear();
        _send(inputs);
    }

private:
    // What pressing or releasing a key sends, and what the macro then holds: the virtual key, or
    // the characters typed as Unicode.
    struct KeyPlan {
        std::vector<INPUT> inputs;
        UINT vk = 0;
        std::wstring units;
    };
    struct Prepared {
        std::string name;
        bool special = false;
        bool down = false;
        std::chrono::steady_clock::time_point at;
        KeyPlan plan;
    };
    // Long enough for the player's look ahead on a busy machine; a plan older than this (a pause
    // came between) is made again.
    static constexpr auto kPreparedFor = std::chrono::milliseconds(50);

    static std::chrono::steady_clock::time_point _now() { return std::chrono::steady_clock::now(); }

    // The plan told beforehand when it is for this key and still fresh; one made now otherwise.
    KeyPlan _planned(const std::string& name, bool special, bool down) {
        std::optional<Prepared> prepared = std::exchange(_prepared, std::nullopt);
        if (prepared && prepared->name == name && prepared->special == special &&
            prepared->down == down && _now() - prepared->at < kPreparedFor)
            return std::move(prepared->plan);
        return _plan(name, special, down);
    }

    KeyPlan _plan(const std::string& name, bool special, bool down) {
        if (special) {
            const SpecialKey* key = find_special_key(name);
            if (!key) throw InputError("Неизвестная клавиша: «" + name + "».");
            return {{_key_input(key->win_vk, down, win::foreground_layout())}, key->win_vk, {}};
        }
        if (std::optional<uint32_t> vk = parse_key_code_text(name); vk && *vk >= 1 && *vk <= 254)
            return {{_key_input(*vk, down, win::foreground_layout())}, *vk, {}};
        std::optional<std::wstring> units = win::single_character(name);
        if (!units || (*units)[0] == 0)
            throw InputError("Не удалось нажать клавишу «" + name +
                             "»: ожидается один символ или код клавиши вида <N>.");
        const HKL layout = win::foreground_layout();
        const CharacterKey key = win::character_key(*units, GetKeyState(VK_CAPITAL) & 1, layout);
        if (key.unicode) {
            KeyPlan plan{{}, 0, key.units};
            for (wchar_t unit : key.units) plan.inputs.push_back(_unicode_input(unit, down));
            return plan;
        }
        return {down ? _with_modifiers(key, layout)
                     : std::vector<INPUT>{_key_input(key.vk, false, layout)},
                key.vk,
                {}};
    }

    void _press(KeyPlan plan, bool down) {
        _send(std::move(plan.inputs));
        if (plan.units.empty()) {
            _held_vk[plan.vk & 0xFF] = down;
            return;
        }
        std::erase(_held_units, plan.units);
        if (down) _held_units.push_back(std::move(plan.units));
    }

    // The key with the modifiers it needs: Shift set exactly as needed, Ctrl and Alt added when
    // needed (held ones stay, as the user's shortcut); whatever was changed is put back after.
    std::vector<INPUT> _with_modifiers(const CharacterKey& key, HKL layout) {
        std::vector<INPUT> before;
        std::vector<INPUT> after;
        auto need = [&](UINT left, UINT right, bool needed, bool release_unneeded) {
            const bool held_left = _held(left);
            const bool held_right = _held(right);
            if (needed && !held_left && !held_right) {
                before.push_back(_key_input(left, true, layout));
                after.push_back(_key_input(left, false, layout));
            } else if (!needed && release_unneeded) {
                for (UINT vk : {left, right}) {
                    if (!(vk == left ? held_left : held_right)) continue;
                    before.push_back(_key_input(vk, false, layout));
                    after.push_back(_key_input(vk, true, layout));
                }
            }
        };
        need(VK_LSHIFT, VK_RSHIFT, key.modifiers & win::kShift, true);
        need(VK_LCONTROL, VK_RCONTROL, key.modifiers & win::kCtrl, false);
        need(VK_LMENU, VK_RMENU, key.modifiers & win::kAlt, false);
        std::vector<INPUT> inputs = std::move(before);
        inputs.push_back(_key_input(key.vk, true, layout));
        inputs.insert(inputs.end(), after.rbegin(), after.rend());
        return inputs;
    }

    // Our own presses are known exactly; for keys we never sent, the system's state.
    bool _held(UINT vk) const {
        return _sent[vk] ? _down[vk] : (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0;
    }

    // The layout is looked up once per key by the caller: finding the foreground window's layout
    // asks the system (under Wine its server) twice.
    static INPUT _key_input(UINT vk, bool down, HKL layout) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(vk);
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout));
        input.ki.dwFlags =
            (win::is_extended_vk(vk) ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
        return input;
    }

    static INPUT _unicode_input(wchar_t unit, bool down) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = unit;
        input.ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP);
        return input;
    }

    static INPUT _mouse_input(DWORD flags, DWORD data) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        input.mi.mouseData = data;
        return input;
    }

    // Whatever goes out makes a key told beforehand stale: it was planned on the keys held before.
    void _send(std::vector<INPUT> inputs) {
        _prepared.reset();
        if (inputs.empty()) return;
        for (const INPUT& input : inputs)
            if (input.type == INPUT_KEYBOARD && !(input.ki.dwFlags & KEYEVENTF_UNICODE)) {
                _sent[input.ki.wVk & 0xFF] = true;
                _down[input.ki.wVk & 0xFF] = !(input.ki.dwFlags & KEYEVENTF_KEYUP);
            }
        const UINT count = static_cast<UINT>(inputs.size());
        if (SendInput(count, inputs.data(), sizeof(INPUT)) != count)
            throw InputError(with_code("Система не приняла синтетический ввод", GetLastError()));
    }

    std::array<bool, 256> _sent{};
    std::array<bool, 256> _down{};
    // What the macro pressed and has not released; the modifiers that _with_modifiers adds and
    // puts back are not among them.
    std::array<bool, 256> _held_vk{};
    std::vector<std::wstring> _held_units;
    std::vector<const ButtonFlags*> _held_buttons;
    std::optional<Prepared> _prepared;
};

}  // namespace

std::unique_ptr<InputInjector> injector() {
    return std::make_unique<WinInjector>();
}

}  // namespace platform::win
