// The delivery service's control: whether the marketplace session is logged in, the single
// start/stop request, and registering or removing the periodic service cycle.
#pragma once

#include <cstdint>
#include <utility>

#include "basekit/Json.h"
#include "basekit/String.h"

// True when the marketplace session counts as logged in: the sold-items page is no login page
// (a failed fetch counts as logged in).
bool IsLogon();

// "start" (exactly) logs in when needed (the login window; also when the session passes the
// login check but the seller home page shows no nick), reads the seller's nick, saves the
// cookies and starts the service; any other text stops it. Gives {"SUCCESS", "MSG", "ENO"} and
// the success flag. Requests are served one at a time, except that none waits for the login
// window: a stop meanwhile closes it and that start fails, a second start waits for that login
// to end. Call it off the UI thread and never from inside a service cycle (it waits for the
// cycle).
std::pair<JsonMap, bool> SetStatusOp(const String& op);

// Registers the service cycle as the task runner's one periodic event and starts it.
void startAllService();
// Stops and removes the cycle event. From another thread it waits for a cycle under way, whose
// waits for another program's lock on the database end at once; from inside a cycle it returns
// at once and the service ends when that cycle returns. What a send's end could not store is
// kept and stored later (MsgQueue::StoreKeptLater).
void stopAllService();

// The cycle interval in seconds from the setting check_order_timeout: "" is 10, a text that is
// no signed decimal 0, a number beyond 32 bits the nearest 32-bit limit.
int32_t ServiceInterval(const String& setting);
