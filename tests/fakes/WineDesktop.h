// The Win32 side of the IM delivery's Wine tests: a Wine prefix of the test's own, the fake IM
// client (real Win32 windows) and the IM helper running in it, and the script connection to
// the fake client. The wineserver and the helper run with umask 022, as they usually do beside
// a seller's IM client (a test may restart them with another). The processes it starts are ended by their ids when it goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class WineDesktop {
 public:
  struct Setup {
    std::string Folder;      // holds the prefix, the fake client's port file and the logs
    std::string FakeClient;  // fakeim.exe
    std::string Helper;      // imhelper.exe.so
  };

  explicit WineDesktop(Setup setup);
  ~WineDesktop();
  WineDesktop(const WineDesktop&) = delete;
  WineDesktop& operator=(const WineDesktop&) = delete;

  // Why the tests cannot run here ("" when they can): no wine, no display, programs missing.
  static std::string Missing(const Setup& setup);

  // Each waits until the program has written its file; false (with the reason) otherwise.
  bool StartFakeClient(std::string& error);
  bool StartHelper(std::string& error, int messageBoundMs);
  // Starts the helper over whatever lies at its socket's name (StartHelper removes it first),
  // and waits until a socket is there.
  bool StartHelperOver(std::string& error, int messageBoundMs);
  // Starts the helper and waits until its log holds the line (a helper that does not serve
  // puts no socket at its name); false when the line did not come.
  bool StartHelperUntilLogged(std::string& error, int messageBoundMs, const std::string& line);
  // Starts a second helper beside the running one (it takes the socket's name over), and waits
  // until its socket is there; KillSecondHelper ends it at once, as a crash would.
  bool StartSecondHelper(std::string& error, int messageBoundMs);
  void KillSecondHelper();
  // Ends the programs and the wineserver; the programs started next run under a fresh server,
  // and with it, with this umask (the server makes the files that Wine creates).
  void Restart(mode_t mask);
  // Ends the helper at once, as a crash would.
  void KillHelper();
  // Ends the helper as Ctrl+C in its console does; true once it has ended.
  bool InterruptHelper();

  // One script line of the fake client (fields joined by tabs); its answer lines.
  std::vector<std::string> Script(const std::vector<std::string>& fields);
  // The helper's socket in the prefix's user folder, and what the helper wrote to its
  // standard streams.
  std::string HelperSocket() const;
  std::string HelperLog() const;
  const std::string& Prefix() const { return prefix_; }

 private:
  pid_t Start(const std::vector<std::string>& arguments, const std::string& log);
  // Starts the program and waits until it ends.
  void Run(const std::vector<std::string>& arguments);
  static void End(pid_t& process);
  // Starts a helper as `process` and waits until a socket other than the one there is at its name.
  bool StartHelperAs(pid_t& process, std::string& error, int messageBoundMs);

  Setup setup_;
  std::string prefix_;
  pid_t fakeClient_ = -1;
  pid_t helper_ = -1;
  pid_t secondHelper_ = -1;
  int script_ = -1;
  std::string pending_;
};
