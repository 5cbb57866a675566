#pragma once

#include "platform/GObjectPtr.h"

#include <memory>

namespace korvel {

// A signal handler tied to the lifetime of its receiver: disconnected when
// this object goes away, unless the emitter has already gone.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id)
        : instance_(std::make_unique<GWeakPtr<GObject>>(G_OBJECT(instance))), id_(id) {}
    SignalConnection(SignalConnection&&) noexcept = default;
    SignalConnection& operator=(SignalConnection&& o) noexcept {
        disconnect();
        instance_ = std::move(o.instance_);
        id_ = o.id_;
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (!instance_)
            return;
        if (auto obj = instance_->lock(); obj && g_signal_handler_is_connected(obj.get(), id_))
            g_signal_handler_disconnect(obj.get(), id_);
        instance_.reset();
    }

  private:
    std::unique_ptr<GWeakPtr<GObject>> instance_;
    gulong id_ = 0;
};

} // namespace korvel
