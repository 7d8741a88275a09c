#include "tests/fakes/HandshakeRelay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "platform/ImHelperProtocol.h"
#include "tests/fakes/SocketPeer.h"

using imhelper::Call;
using imhelper::FrameReader;
using imhelper::FrameWriter;

namespace {
// What a relay can put where a seal belongs, not holding the key.
const std::string kForgedSeal(imhelper::kSealBytes, '\0');

// A peer that stops talking fails the exchange instead of stalling the test.
void Bound(int socket) {
  timeval bound{10, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

int Connect(const std::string& path) {
  int socket = ConnectUnix(path);
  if (socket >= 0) Bound(socket);
  return socket;
}

// The relay's own answers: there is every window, and a rich edit to paste into.
FrameWriter Results(std::uint64_t call) {
  FrameWriter results;
  switch (static_cast<Call>(call)) {
    case Call::ListDescendants:
      return results.Number(1).Number(43).Text("RichEditComponent").Text("");
    case Call::ClassOf:
    case Call::CaptionOf:
      return results.Text("");
    case Call::Key:
      return results;
    case Call::FindTopLevel:
      return results.Number(42);
    default:
      return results.Number(1);
  }
}
}  // namespace

HandshakeRelay::HandshakeRelay(std::string target, std::string path)
    : target_(std::move(target)), path_(std::move(path)) {
  listener_ = ListenUnix(path_);
  thread_ = std::thread([this] { Run(); });
}

HandshakeRelay::~HandshakeRelay() {
  stop_ = true;
  shutdown(listener_, SHUT_RDWR);
  if (int peer = serving_; peer >= 0) shutdown(peer, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

std::string HandshakeRelay::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void HandshakeRelay::Run() {
  while (!stop_) {
    int program = accept(listener_, nullptr, nullptr);
    if (program < 0) return;
    Bound(program);
    serving_ = program;
    Serve(program);
    serving_ = -1;
    close(program);
  }
}

void HandshakeRelay::Serve(int program) {
  auto fromProgram = [&]() -> std::optional<std::string> {
    std::optional<std::string> body = ReceiveFrame(program);
    std::lock_guard lock(mutex_);
    if (body) received_ += *body;
    return body;
  };
  int helper = Connect(target_);
  if (helper < 0) return;
  // The program's nonce, the helper's proof, the program's proof, the helper's verdict.
  bool whole = true;
  for (int frame = 0; frame < 4 && whole; ++frame) {
    std::optional<std::string> body = frame % 2 == 0 ? fromProgram() : ReceiveFrame(helper);
    whole = body && SendFrame(frame % 2 == 0 ? helper : program, *body);
  }
  if (whole) {
    relayed_ = true;
    // A call of its own to the helper: a look for the client's message dialog.
    FrameWriter call;
    call.Number(static_cast<std::uint64_t>(Call::FindTopLevel)).Number(1).Text("").Text("阿里旺旺");
    if (SendFrame(helper, call.Body() + kForgedSeal) && ReceiveFrame(helper)) answered_ = true;
  }
  close(helper);
  while (whole && !stop_) {
    std::optional<std::string> request = fromProgram();
    if (!request) return;
    std::uint64_t call = 0;
    FrameReader(*request).Number(call);
    FrameWriter answer;
    answer.Number(0).Fields(Results(call));
    if (!SendFrame(program, answer.Body() + kForgedSeal)) return;
  }
}
