// An exclusive lock on a lock file between processes (flock), tried again while another
// process holds it: the one loop behind the instance lock and the self-upgrade's lock. Any
// thread; the waits go through the clock in force.
#pragma once

#include <chrono>
#include <string>

struct LockFileAttempt {
  int fd = -1;              // holds the lock while open (>= 0); closing it lets the lock go
  bool openFailed = false;  // the file could not be opened (error says why)
  int error = 0;            // errno of the failure; EWOULDBLOCK: still held when the wait ended
};

// Opens the file (made 0600 when missing, close-on-exec, so that a process started from here
// does not keep the lock; a symbolic link at the name is an open failure, ELOOP, so the lock
// never creates or locks a file elsewhere) and takes its exclusive lock, trying again every 100 ms for up to
// wait (0: one try).
LockFileAttempt LockFileExclusively(const std::string& path, std::chrono::milliseconds wait);
