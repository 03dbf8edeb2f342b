// FILM: the content handler of animations, movies, video and sound embedded
// in a page. It joins a handler with an animation host: it feeds the host
// the document's data, passes the element's attributes and PARAM children as
// parameters, routes pointer events and the page's movie commands to the
// player, lets the page repaint the player's frames, and turns the movie's
// requests for other documents into fetches of the page's navigator. The
// player runs on the handler's own worker (service 19).
#pragma once
#include <cstdint>

#include "docs/AnimationHost.h"
#include "docs/ContentHandlers.h"

// Messages the movie handler posts.
enum : unsigned {
  MsgChangeCursor = 267,   // to the page's view; data1: the cursor number
  MsgRepaintArea = 296,    // to the page; the area to repaint in page coordinates
  CursorOverButton = 31,
};

class FILM : public FGRT, public ANMT {
public:
  AREA placed;   // the element's box in page coordinates (the host's area is the player's)
  AREA visible;  // its visible part
  PAIR offset;   // from page to view coordinates
  SPWN worker;
  uint8_t sourceTaken, sizedByPlayer, built;

  explicit FILM(DCMT& shown);
  ~FILM() override;

  void Activate(unsigned) override;
  void Cancel() override;
  void Terminate() override;
  void OnDataReady(DCMT* from, const unsigned char* data, long length, int last) override;
  int Planify(AREA& size) override;
  void SetPlacement(AREA box, AREA visible, PAIR shift, int, unsigned) override;
  int Build(unsigned) override;
  void Render(GRPH& context, unsigned opacity, unsigned flags) override;
  int HandleEvent(EVNT& event) override;
  int Export(TEXT<char16_t>& path) override;
  int Replicate(FGRT* other) override;
  int IsValid() override { return built; }
  void Erase() override;
  operator FILM*() override { return this; }

  // The host's call-backs, on the player's worker.
  void ShowFrame(PXMP& frame, LIST<AREA>& changed) override;
  int FetchDocument(const char* address, unsigned kind, unsigned flags, const char* target,
                    unsigned method) override;
  void ChangeCursor(int over) override;

  void ReadParameters();

private:
  void WakePlayer();
  void StopPlayer();
};
