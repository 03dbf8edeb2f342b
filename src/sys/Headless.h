// The headless backend's driver: tests and display-less runs push user input
// and window-manager actions and read back what the program drew. Positions
// are content pixels from the window's top-left corner unless said otherwise.
// Timed behaviour (double clicks, key-press chains, widget timers) follows
// the program clock: tests switch it to the test clock and advance it with
// UseTestClock and AdvanceClock (core/Clock.h).
#pragma once
#include "sys/Platform.h"

namespace Headless {

// The headless platform in use, or null when another backend runs.
PLTF* Instance();

void PushKey(int keyCode, const char16_t* chars, unsigned flags, int down = 1, int repeat = 0, PWND* w = nullptr);
void PushButton(PWND* w, int button, int down, double x, double y, unsigned flags = 0);  // button 1 left, 2 middle, 3 right
void PushMove(PWND* w, double x, double y, unsigned flags = 0);
void PushScroll(PWND* w, double x, double y, double delta);
void PushEnter(PWND* w, double x, double y);
void PushLeave(PWND* w);
void PushFlags(unsigned flags, PWND* w = nullptr);
void PushActivate();

// The window manager's actions; callbacks run as on the desktop.
void UserMove(PWND* w, int left, int top);  // frame's top-left, screen pixels
void UserResize(PWND* w, int width, int height);  // content size
void UserClose(PWND* w);  // the close box: the program is asked and may keep the window
// The close box as an X window manager sends it: asked once the input
// pushed before it has been taken.
void UserCloseAfterInput(PWND* w);
void UserFocus(PWND* w);
void UserIconify(PWND* w, int iconify);
void Occlude(PWND* w, int occluded);

unsigned ReadPixel(PWND* w, int x, int y);  // 0xRRGGBB
const char* Title(PWND* w);
int Stack(int* numbers, int max);  // visible windows, front first
PCUR* CurrentCursor();

// Another application's clipboard content: replaces the items, bumps the count.
void ForeignCopyText(const char* utf8);
void ForeignCopyFiles(const char* const* fileUrls, int count);
void ForeignCopyPng(const unsigned char* bytes, long size);
const PBRD& PasteboardItems();

// Drags from another application over a window (location in content pixels).
unsigned DragEnter(PWND* w, const PBRD& items, unsigned mask, double x, double y);
unsigned DragOver(PWND* w, double x, double y);
void DragLeave(PWND* w);
int Drop(PWND* w, double x, double y);
// Ends the drag this program began, with the operation the target took.
void EndOutgoingDrag(unsigned operation);
int OutgoingDragging();
const PBRD& OutgoingItems();

void OpenMenu(PMNU* menu);
void Choose(PMIT* item);

void SetScreen(int width, int height);
void SetChrome(double side, double title);
// Called when the loop would wait: inject events or post messages there.
void SetIdleHook(void (*hook)(void*), void* data);

}  // namespace Headless
