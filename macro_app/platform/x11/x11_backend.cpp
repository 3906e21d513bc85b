// placeholder until the X11 backend lands
#include "../input.h"

namespace platform {
namespace {
class NoBackend : public InputBackend {
public:
    std::string unavailable_reason() const override { return "Глобальный ввод недоступен."; }
    std::unique_ptr<Listener> create_keyboard_listener(KeyboardCallbacks) override { return nullptr; }
    std::unique_ptr<Listener> create_mouse_listener(MouseCallbacks) override { return nullptr; }
    std::unique_ptr<InputInjector> create_injector() override { return nullptr; }
};
}  // namespace
std::unique_ptr<InputBackend> create_input_backend() { return std::make_unique<NoBackend>(); }
}  // namespace platform
