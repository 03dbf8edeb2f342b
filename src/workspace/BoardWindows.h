// Opening and showing the tool windows that edit a panel's layers: the
// layers board, the image layer board and the text dock.
#pragma once
#include <new>

#include "editor/DrawBoard.h"
#include "widgets/Container.h"
#include "widgets/View.h"
#include "widgets/ViewClient.h"
#include "workspace/Panel.h"

// View flags of a board window.
enum : unsigned { BoardWindowFlags = 0x2000 };

// Makes a board, configures it with the panel and opens it at the area's
// top-left corner at its own fixed size; null (nothing left open) when a
// step fails. windowCaption gives the caption the board made for itself.
template <class BOARD, class CAPTION>
BOARD* OpenBoardWindow(const char16_t* caption, AREA area, PAIR size, VIEW* parent, unsigned flags,
                       VIEW_CLNT* client, unsigned key, XPNL* panel, CRSR* cursor, CAPTION windowCaption) {
  BOARD* board = new (std::nothrow) BOARD(2);
  if (!board) return nullptr;
  if (!board->Configure(0, caption, VRNT(panel, PanelTag, VRNT::Record), nullptr, McCaption)) {
    delete board;
    return nullptr;
  }
  AREA at(area.left, area.top, area.left + size.x, area.top + size.y);
  if (!board->VIEW::Open(windowCaption(*board), at, parent, flags | BoardWindowFlags, client, key, cursor, nullptr)) {
    delete board;
    return nullptr;
  }
  return board;
}

// Shows the client's consultant board of the key, opening it with open()
// when there is none, and has it select the layer at the position; the
// board, or null.
template <class OPEN>
VIEW* ShowLayerBoard(VIEW_CLNT& client, unsigned key, int position, OPEN open) {
  client.clientLock.On();
  VIEW* board = client.FindConsultant(key);
  if (board) board->Show(WNDW_LSTN::HiddenByClient);
  client.clientLock.Off();
  if (!board) board = open();
  if (!board) return nullptr;
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = MsgSelectLayer;
  m.data1 = position;
  board->OnMessage(m);
  return board;
}
