/*
 * Reads client messages sent to an X display's root window that ask the window manager to minimise
 * a window or activate one from a pager, and sends such requests itself. Open connects, finds the
 * default screen's root, interns the atoms once and selects substructure-notify on the root so
 * those messages reach this connection. Fd gives the caller a descriptor to poll; Take then drains
 * every queued event into requests. AskMinimise sends an iconic WM_CHANGE_STATE, and
 * MapNextAsNormal rewrites a window's WM_HINTS so its next map is normal.
 */
#include "platform/WindowManagerRequests.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
constexpr std::uint32_t kNormalState = 1;       // ICCCM WM_STATE values
constexpr std::uint32_t kIconicState = 3;
// WM_HINTS: nine 32-bit fields, the first the flags, the third the initial state.
constexpr std::uint32_t kHintsFields = 9;
constexpr std::uint32_t kStateHint = 1u << 1;
constexpr std::uint32_t kNetWmStateRemove = 0;  // _NET_WM_STATE actions
constexpr std::uint32_t kSourcePager = 2;       // _NET_ACTIVE_WINDOW source indication

// Waits for the server's reply; with no reply the atom is XCB_ATOM_NONE.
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
  xcb_window_t root = XCB_WINDOW_NONE;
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
  // xcb_connect gave the default screen's index; a display with fewer screens runs the iterator
  // out, and Open then returns null.
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return nullptr;
  connection->root = screens.data->root;
  connection->changeState = internAtom(connection->x, "WM_CHANGE_STATE");
  connection->netWmState = internAtom(connection->x, "_NET_WM_STATE");
  connection->netWmStateHidden = internAtom(connection->x, "_NET_WM_STATE_HIDDEN");
  connection->netActiveWindow = internAtom(connection->x, "_NET_ACTIVE_WINDOW");
  // Client messages to the window manager are sent to the root with this mask.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The checked request lets xcb_request_check wait for its outcome; on any error Open returns
  // null, and dropping the Connection disconnects.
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
    // The top bit marks events delivered by SendEvent, which is how other clients' messages
    // arrive, so it is masked off rather than tested.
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
    // Each polled event was allocated by xcb and is freed here whether it matched or not.
    std::free(event);
  }
  return requests;
}

void WindowManagerRequests::AskMinimise(std::uint32_t window) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = connection_->changeState;
  message.data.data32[0] = kIconicState;
  // As ICCCM asks: to the root, for the window manager.
  xcb_send_event(connection_->x, 0, connection_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection_->x);
}

void WindowManagerRequests::MapNextAsNormal(std::uint32_t window) {
  xcb_connection_t* x = connection_->x;
  std::uint32_t hints[kHintsFields] = {};
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(x, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintsFields);
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(x, cookie, nullptr)) {
    const int length = xcb_get_property_value_length(reply);
    if (reply->format == 32 && length > 0) {
      // The value length is in bytes, clamped to the 36 of hints: a five-field property fills
      // hints[0..4] and leaves the rest zero.
      std::memcpy(hints, xcb_get_property_value(reply),
                  std::min<std::size_t>(static_cast<std::size_t>(length), sizeof hints));
    }
    std::free(reply);
  }
  // Sets the StateHint flag (bit 1) and initial_state to NormalState (1), keeping every other hint
  // as read, so the window manager maps the window normal next time.
  hints[0] |= kStateHint;
  hints[2] = kNormalState;
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                      kHintsFields, hints);
  // A round trip: the server has the hints before anything Qt sends next.
  std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
}
