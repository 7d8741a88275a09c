// Keeps failures from crossing the Qt event loop: every slot, menu handler and function handed
// to the UI thread runs guarded; a failure is traced and shown to the seller in a box titled
// "警告" with its text. UI thread.
#pragma once

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "basekit/String.h"

// Runs fn; a failure is traced and shown as "警告" (owned by the main window). Gives whether fn
// returned normally.
bool RunGuarded(const std::function<void()>& fn) noexcept;

// A slot that runs fn guarded, for QObject::connect; the slot's arguments are passed on when
// fn takes them.
template <class Fn>
auto Guarded(Fn fn) {
  return [fn = std::move(fn)](auto&&... args) {
    RunGuarded([&] {
      if constexpr (std::is_invocable_v<Fn&, decltype(args)...>) {
        fn(std::forward<decltype(args)>(args)...);
      } else {
        fn();
      }
    });
  };
}

// The text of the failure in flight (inside a catch block): its what(), or a fixed text for a
// failure that is no std::exception.
String FailureText(std::exception_ptr failure);
