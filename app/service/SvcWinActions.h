// The service dialog's three actions, start, stop and log out, as service control runs them.
// Each runs on a thread of its own (never the UI thread: a start may wait for the login
// window, a stop for the running cycle); the status-bar texts go through the service's sink.
// Failures are raised to the caller, whose thread entry catches them.
#pragma once

#include <functional>

// "启动": starts the service, opening the login window when the session is not logged in.
void RunServiceStart();
// "停止": stops the service, waiting for a cycle under way.
void RunServiceStop();
// "注销": stops the service and ends the marketplace session: the session's cookies, the
// saved session and the browser's marketplace cookies are dropped, so that the next start,
// in this run or after a restart, asks for a new login.
void RunServiceLogout();

// Runs the action and then `then` on a new thread and returns at once. Neither failure leaves
// the thread: each is traced.
void RunServiceAction(void (*action)(), std::function<void()> then);
// How many actions are under way (started and not yet through with `then`).
int ServiceActionsRunning();
