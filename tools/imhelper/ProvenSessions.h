// The sessions that proved themselves, each with the secret it proved with. A session ends
// when that secret is gone from the folder or replaced: a watcher looks a few times a second,
// and every handshake looks as well, so a fresh secret of the program's ends the older
// sessions before its own connection is served.
#pragma once

#include <string>

// Held while a proven session is served; its connection is shut down (so that its reads end)
// once the secret differs from the one it proved with.
class ProvenSession {
 public:
  ProvenSession(int peer, const std::string& secret);
  ~ProvenSession();
  ProvenSession(const ProvenSession&) = delete;
  ProvenSession& operator=(const ProvenSession&) = delete;

 private:
  int peer_;
};

// Ends every proven session whose secret is not this one (all of them when it is empty).
void EndSessionsNotProvenWith(const std::string& secret);
