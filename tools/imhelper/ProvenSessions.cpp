#include "ProvenSessions.h"

#include <windows.h>

#include <map>

#include "Channel.h"
#include "Log.h"
#include "OwnFolder.h"

namespace {
constexpr DWORD kWatchMs = 250;

SRWLOCK lock = SRWLOCK_INIT;
std::map<int, std::string> sessions;

bool AnySession() {
  AcquireSRWLockShared(&lock);
  bool any = !sessions.empty();
  ReleaseSRWLockShared(&lock);
  return any;
}

DWORD WINAPI Watch(void*) {
  for (;;) {
    Sleep(kWatchMs);
    if (AnySession()) EndSessionsNotProvenWith(ReadSecret());
  }
}

void StartWatch() {
  static const bool started = [] {
    if (HANDLE watcher = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr)) CloseHandle(watcher);
    return true;
  }();
  (void)started;
}
}  // namespace

ProvenSession::ProvenSession(int peer, const std::string& secret) : peer_(peer) {
  StartWatch();
  AcquireSRWLockExclusive(&lock);
  sessions[peer] = secret;
  ReleaseSRWLockExclusive(&lock);
}

ProvenSession::~ProvenSession() {
  AcquireSRWLockExclusive(&lock);
  sessions.erase(peer_);
  ReleaseSRWLockExclusive(&lock);
}

void EndSessionsNotProvenWith(const std::string& secret) {
  int ended = 0;
  AcquireSRWLockExclusive(&lock);
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (it->second == secret) {
      ++it;
      continue;
    }
    ShutDown(it->first);
    it = sessions.erase(it);
    ++ended;
  }
  ReleaseSRWLockExclusive(&lock);
  if (ended > 0) {
    Log("ended " + std::to_string(ended) +
        " session(s) proven with a secret that is gone or replaced");
  }
}
