// The pointer rule of an owner that passes the pointer to its open pop-up
// (a menu, a drop-down list's panel) rather than to itself: a press outside
// the pop-up closes it and is left to the owner; a release is the pop-up's
// only after a press it took (`held` keeps that between the calls), so the
// release of the press that opened it chooses nothing; a move is the
// pop-up's over it or while its press is held.
#pragma once

// The kinds of pointer event an owner routes.
enum : unsigned { PopupPress = 1, PopupRelease = 2, PopupMove = 3 };

// What the owner does with the event.
enum POPUP_ROUTE : unsigned {
  PopupLeave,    // not the pop-up's: the owner handles it
  PopupClose,    // close the pop-up, then the owner handles it
  PopupTake,     // pass it to the pop-up
  PopupSwallow,  // the pop-up closed under its press: the release ends there
};

// open: the pop-up is open; over: the event lies over it.
POPUP_ROUTE RoutePopupPointer(unsigned kind, bool open, bool over, bool& held);
