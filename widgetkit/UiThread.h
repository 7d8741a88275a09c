// The UI-thread bridge: any thread hands a function to the UI thread, without waiting
// (status texts, refreshes) or waiting for its result (a window or a message box that a
// worker needs). Functions run in the order handed over, after the current event of whichever
// event loop the UI thread runs (a modal dialog's included); while a message box is open on
// the UI thread (UiBoxOpen) they wait until it has closed.
//
// Failures: a posted function's failure is caught on the UI thread, traced and shown as
// "警告" with its text; it never crosses the event loop. A waited-for function's failure is
// raised again in the waiting caller. A wait ends with UiThreadError when the bound passes
// before the UI thread has begun the function, or when the UI has gone (the application is
// quitting or the bridge never started).
//
// Never wait for the UI thread while holding the message queue's lock or a database
// transaction: the UI thread's windows use both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "basekit/Error.h"
#include "basekit/String.h"

// Why a wait for the UI thread ended without a result.
class UiThreadError : public Error {
 public:
  using Error::Error;
};

// On the UI thread, after the QApplication exists (StartupWidgetkit calls it). The bridge
// stops when the application is about to quit: later hand-overs are dropped (posted) or
// refused (waited for), and every wait in progress ends with UiThreadError.
void StartUiThreadBridge();
// Whether the calling thread is the UI thread.
bool IsUiThread();
// Whether the bridge runs (started and the application not quitting).
bool UiThreadAvailable();

// Runs fn on the UI thread later; never blocks. Dropped, with a trace line, when the UI has
// gone.
void PostToUiThread(std::function<void()> fn);

// How long a caller waits at most for the UI thread to begin its function when it gives no
// bound.
inline constexpr std::chrono::milliseconds kUiWaitBound = std::chrono::minutes(10);

// Runs fn on the UI thread and gives its result; on the UI thread itself fn runs at once.
// Raises UiThreadError (UI gone, or the bound passed before fn began) or fn's own failure. A
// call given up at its bound is never run later; once fn has begun, the caller waits until it
// ends (a box is answered by the seller, however late) or the UI goes.
void CallOnUiThreadVoid(std::function<void()> fn, std::chrono::milliseconds bound = kUiWaitBound);

template <class Fn>
auto CallOnUiThread(Fn fn, std::chrono::milliseconds bound = kUiWaitBound)
    -> std::invoke_result_t<Fn> {
  using R = std::invoke_result_t<Fn>;
  if constexpr (std::is_void_v<R>) {
    CallOnUiThreadVoid(std::move(fn), bound);
  } else {
    auto result = std::make_shared<std::optional<R>>();
    CallOnUiThreadVoid([result, fn = std::move(fn)]() mutable { result->emplace(fn()); }, bound);
    return std::move(**result);
  }
}

// While one lives on the UI thread, handed-over functions wait (a message box is open); the
// message boxes of widgetkit/UiMessageBoxes.h hold one. UI thread only.
class UiBoxOpen {
 public:
  UiBoxOpen();
  ~UiBoxOpen();
  UiBoxOpen(const UiBoxOpen&) = delete;
  UiBoxOpen& operator=(const UiBoxOpen&) = delete;
};
