#pragma once

// One way to connect GObject signals to C++ members (or to plain handlers).
// The C trampoline is generated from the member's own type, so the
// handler's parameters and return type are fixed at compile time by the
// member that handles them; at connection time their number and the
// presence of a return value are checked against the signal's registration.

#include "platform/SignalConnection.h"

#include <memory>
#include <tuple>
#include <type_traits>

namespace korvel {
namespace signal_detail {

template <typename T>
inline constexpr bool isCValue = std::is_pointer_v<T> || std::is_integral_v<T> ||
                                 std::is_enum_v<T> || std::is_floating_point_v<T>;

template <auto Method, typename = decltype(Method)> struct Trampoline;

// Members take the signal's parameters without the emitting instance.
template <auto Method, typename R, typename C, typename... A>
struct Trampoline<Method, R (C::*)(A...)> {
    static_assert((isCValue<A> && ...), "signal parameters are plain C values");
    static_assert(std::is_void_v<R> || isCValue<R>, "signal results are plain C values");

    using Class = C;
    static constexpr unsigned arity = sizeof...(A);
    static constexpr bool returnsValue = !std::is_void_v<R>;

    // `data` is the receiver.
    static R call(gpointer, A... args, gpointer data) {
        return (static_cast<C*>(data)->*Method)(args...);
    }
    // `data` is a heap std::shared_ptr that the connection owns.
    static R callOwned(gpointer, A... args, gpointer data) {
        return ((*static_cast<std::shared_ptr<C>*>(data)).get()->*Method)(args...);
    }
    template <typename T> static void release(gpointer data, GClosure*) {
        delete static_cast<std::shared_ptr<T>*>(data);
    }
};

template <auto Function, typename = decltype(Function)> struct Callback;

// Plain handlers take what GObject gives a C callback: the emitting
// instance first, the connection's data last.
template <auto Function, typename R, typename... P> struct Callback<Function, R (*)(P...)> {
    static_assert(sizeof...(P) >= 2, "a handler takes the instance and the data");
    static_assert((std::is_pointer_v<std::tuple_element_t<0, std::tuple<P...>>>),
                  "the instance comes first");
    static_assert((std::is_pointer_v<std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>>),
                  "the data comes last");
    static_assert((isCValue<P> && ...), "signal parameters are plain C values");
    static_assert(std::is_void_v<R> || isCValue<R>, "signal results are plain C values");

    static constexpr unsigned arity = sizeof...(P) - 2;
    static constexpr bool returnsValue = !std::is_void_v<R>;
};

// False (with a critical) when `signal` does not exist on `instance` or
// does not take `arity` parameters and give a result exactly when
// `returnsValue`.
bool fits(gpointer instance, const char* signal, unsigned arity, bool returnsValue);

} // namespace signal_detail

// Connects `signal` of `instance` to `Method` of `receiver`. The handler is
// disconnected when the returned connection goes away.
template <auto Method>
[[nodiscard]] SignalConnection
connectSignal(gpointer instance, const char* signal,
              typename signal_detail::Trampoline<Method>::Class* receiver) {
    using T = signal_detail::Trampoline<Method>;
    if (!signal_detail::fits(instance, signal, T::arity, T::returnsValue))
        return {};
    return SignalConnection(instance,
                            g_signal_connect(instance, signal, G_CALLBACK(&T::call), receiver));
}

// Connects `signal` of `instance` to `Method` of `receiver`, which the
// instance keeps alive until it is finalized.
template <auto Method, typename R>
void connectSignalOwned(gpointer instance, const char* signal, std::shared_ptr<R> receiver) {
    using T = signal_detail::Trampoline<Method>;
    static_assert(std::is_base_of_v<typename T::Class, R>, "the receiver has the method");
    if (!signal_detail::fits(instance, signal, T::arity, T::returnsValue))
        return;
    g_signal_connect_data(instance, signal, G_CALLBACK(&T::callOwned),
                          new std::shared_ptr<typename T::Class>(std::move(receiver)),
                          &T::template release<typename T::Class>, GConnectFlags(0));
}

// Connects `signal` of `instance` to the plain function `Function`, which
// is given the instance first and `data` last. The handler is disconnected
// when the returned connection goes away.
template <auto Function>
[[nodiscard]] SignalConnection connectCallback(gpointer instance, const char* signal,
                                               gpointer data) {
    using T = signal_detail::Callback<Function>;
    if (!signal_detail::fits(instance, signal, T::arity, T::returnsValue))
        return {};
    return SignalConnection(instance,
                            g_signal_connect(instance, signal, G_CALLBACK(Function), data));
}

// The same for a handler that stays as long as `instance` lives; `data`
// lives as long (none, the instance's own, or the process's).
template <auto Function>
void connectCallbackLasting(gpointer instance, const char* signal, gpointer data) {
    using T = signal_detail::Callback<Function>;
    if (signal_detail::fits(instance, signal, T::arity, T::returnsValue))
        g_signal_connect(instance, signal, G_CALLBACK(Function), data);
}

// The same again, with `data` owned by the handler: deleted when the
// handler goes with `instance` (or at once, when the signal does not fit).
template <auto Function, typename D>
void connectCallbackOwning(gpointer instance, const char* signal, std::unique_ptr<D> data) {
    using T = signal_detail::Callback<Function>;
    if (!signal_detail::fits(instance, signal, T::arity, T::returnsValue))
        return;
    const auto release = [](gpointer owned, GClosure*) { delete static_cast<D*>(owned); };
    g_signal_connect_data(instance, signal, G_CALLBACK(Function), data.release(), release,
                          GConnectFlags(0));
}

} // namespace korvel
