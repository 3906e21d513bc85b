#pragma once

// Starting and stopping global input listeners the way the recorder and the hotkeys both need it:
// a desktop without global input is reported as a text for the user instead of an exception, and
// a listener that fails to stop is dropped all the same.

#include <QString>
#include <exception>
#include <memory>

#include "platform/input.h"

// `create` makes the listener from the backend. Returns null and sets *error (Russian) on failure.
template <class Create>
std::unique_ptr<platform::Listener> start_listener(platform::InputBackend& backend, Create create,
                                                   QString* error) {
    const std::string reason = backend.unavailable_reason();
    if (!reason.empty()) {
        *error = QString::fromStdString(reason);
        return nullptr;
    }
    try {
        std::unique_ptr<platform::Listener> listener = create(backend);
        if (!listener) {
            *error = QStringLiteral("Глобальный ввод недоступен.");
            return nullptr;
        }
        listener->start();
        return listener;
    } catch (const std::exception& e) {
        *error = QString::fromStdString(e.what());
        return nullptr;
    }
}

// Must not be called with a lock that the listener's callbacks take: stopping joins its thread.
inline void stop_listener(std::unique_ptr<platform::Listener>& slot) {
    if (std::unique_ptr<platform::Listener> listener = std::move(slot)) {
        try {
            listener->stop();
        } catch (const std::exception&) {
            // Its callbacks find nothing to do from now on; nothing else can be done about it.
        }
    }
}
