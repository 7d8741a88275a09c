// The message dispatcher, the last step of a service cycle: at most one waiting message per
// channel is handed to its sender, in the order web delivery, e-mail, IM, and then the IM
// retry entries are checked.
#pragma once

// One pass on the service's worker thread. A message that its channel did not take has its
// failure count raised and waits for the next pass; its tenth failure gives it up. Queue and
// database failures are raised (they end the cycle).
void msgSend();
