#include "platform/WindowManagerRequests.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace {
constexpr std::uint32_t kIconicState = 3;       // ICCCM WM_STATE value
constexpr std::uint32_t kNetWmStateRemove = 0;  // _NET_WM_STATE actions
constexpr std::uint32_t kSourcePager = 2;       // _NET_ACTIVE_WINDOW source indication

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}
}  // namespace

struct WindowManagerRequests::Connection {
  xcb_connection_t* x = nullptr;
  xcb_atom_t changeState = XCB_ATOM_NONE;
  xcb_atom_t netWmState = XCB_ATOM_NONE;
  xcb_atom_t netWmStateHidden = XCB_ATOM_NONE;
  xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
  ~Connection() {
    if (x) xcb_disconnect(x);
  }
};

std::unique_ptr<WindowManagerRequests> WindowManagerRequests::Open(const char* display) {
  auto connection = std::make_unique<Connection>();
  int screenNumber = 0;
  connection->x = xcb_connect(display, &screenNumber);
  if (xcb_connection_has_error(connection->x)) return nullptr;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->x));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return nullptr;
  connection->changeState = internAtom(connection->x, "WM_CHANGE_STATE");
  connection->netWmState = internAtom(connection->x, "_NET_WM_STATE");
  connection->netWmStateHidden = internAtom(connection->x, "_NET_WM_STATE_HIDDEN");
  connection->netActiveWindow = internAtom(connection->x, "_NET_ACTIVE_WINDOW");
  // Client messages to the window manager are sent to the root with this mask.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_void_cookie_t selected = xcb_change_window_attributes_checked(
      connection->x, screens.data->root, XCB_CW_EVENT_MASK, &mask);
  if (xcb_generic_error_t* error = xcb_request_check(connection->x, selected)) {
    std::free(error);
    return nullptr;
  }
  return std::unique_ptr<WindowManagerRequests>(new WindowManagerRequests(std::move(connection)));
}

WindowManagerRequests::WindowManagerRequests(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

WindowManagerRequests::~WindowManagerRequests() = default;

int WindowManagerRequests::Fd() const { return xcb_get_file_descriptor(connection_->x); }

std::vector<WindowManagerRequest> WindowManagerRequests::Take() {
  std::vector<WindowManagerRequest> requests;
  const Connection& c = *connection_;
  while (xcb_generic_event_t* event = xcb_poll_for_event(c.x)) {
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      const std::uint32_t* data = message->data.data32;
      if (message->format != 32) {
        // Not one of the requests read here.
      } else if (message->type == c.changeState && data[0] == kIconicState) {
        requests.push_back({WindowManagerRequest::Kind::Minimise, message->window});
      } else if (message->type == c.netWmState && data[0] != kNetWmStateRemove &&
                 (data[1] == c.netWmStateHidden || data[2] == c.netWmStateHidden)) {
        requests.push_back({WindowManagerRequest::Kind::Minimise, message->window});
      } else if (message->type == c.netActiveWindow && data[0] == kSourcePager) {
        requests.push_back({WindowManagerRequest::Kind::ActivateFromPager, message->window});
      }
    }
    std::free(event);
  }
  return requests;
}
