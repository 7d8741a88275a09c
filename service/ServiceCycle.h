// One service cycle: find the new sold orders, read them, deliver them, then send the queued
// messages, each step announced in the status bar; and the cycle's end step, which keeps
// every failure inside the cycle and stops the service when the marketplace login was lost.
#pragma once

#include <exception>

// The periodic event's function, on the task runner's worker thread: one cycle and its end
// step. Nothing escapes it.
void deamonService();

// The four steps; a failure in one is raised and skips the rest.
void runServiceCycle();

// The end step, given what the cycle raised (null: nothing). An Exception is logged, and one of
// type "auth" stops the service and queues the service-stop notice when notice_service_stop
// is "1"; any other failure is logged by name. Never raises.
void recoverServiceCycle(std::exception_ptr failure);
