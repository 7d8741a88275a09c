// A window and the windows it owns (dialogs, message boxes, the login window; directly or
// through one another), minimised and brought back together as a Win32 owner chain is: the
// chain leaves the screen with any of its windows, and comes back whole, each window over its
// owner and the innermost active, so that it holds the keyboard. UI thread only.
#pragma once

#include <vector>

class QWidget;

// The shown windows (dialogs, boxes and other framed top-levels; no pop-up menus, lists or
// tool tips) that the window owns, directly or through one another, owners before the windows
// they own.
std::vector<QWidget*> OwnedWindows(QWidget* owner);

// Who brings a minimised chain back: the seller (the notification area, or the program for
// the seller), or the window manager on its own.
enum class BroughtBackBy { Seller, WindowManager };

// Shows the window (restored when minimised), then every window it owns over its owner, and
// activates the innermost: the modal window on top when it is one of them, else the last.
// Brought back by the window manager while the seller's minimise of the chain is kept (see
// WatchSellersMinimise), it does nothing.
void RestoreWithOwnedWindows(QWidget* window, BroughtBackBy by);

// Minimises every shown window that the owner owns and that is not minimised yet.
void MinimiseOwnedWindows(QWidget* owner);

// Each time the window is shown, raises and activates it, asking again for a while until it
// keeps the keyboard: a window asked for by a worker (a message box of the service) would
// otherwise open without the keyboard, which stays with the window the seller last clicked.
void ActivateWhenShown(QWidget* window);

// Asks for the keyboard for the shown window, and again for a while until it keeps it: after
// a box over it closes, the window manager gives the keyboard to the box's owner, which may be
// a window under the one the seller worked in.
void GiveKeyboardTo(QWidget* window);

// From now on a minimise that the seller asks of a window of the program through another
// program (a task bar, a pager) keeps its whole chain away for a while: the window manager
// may map the chain again for a dialog of it that it maps meanwhile. Only under X; the
// program calls it as it starts, JoinOwnerChain too.
void WatchSellersMinimise();

// From now on the modal window acts as an owned Win32 one: minimised (by its own box or the
// window manager) it minimises the top of its owner chain too, so the whole chain goes; and
// a window it blocks that gets the keyboard (the seller's click, the window manager mapping
// the chain) hands it to the innermost modal window over it.
void JoinOwnerChain(QWidget* modal);
