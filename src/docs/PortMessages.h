// The channel messages a plug-in port and the script host exchange with
// plug-in hosts beyond the system layer's own: a fetch for the plug-in
// (SNPS_FTCH), a generated document (SNPS_GNRT) and a script call (SNPS_PSCR).
// Each plans the bytes its body needs; a plan is never smaller than the body.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "sys/ChannelMessages.h"

class SNPS_FTCH : public SNPS_RQST {
public:
  TEXT<char> address;
  TEXT<char> target;
  uint32_t value;

  SNPS_FTCH() : SNPS_RQST(Tag4("FTCH"), 0, 0), value(0) {}
  long Planify() override { return 36 + address.count + target.count; }
  int Serialize(SRLZ& s) override;
};

class SNPS_GNRT : public SNPS_RQST {
public:
  SNPS_FLOW data;  // the page's content
  TEXT<char> mime;
  TEXT<char> target;

  SNPS_GNRT() : SNPS_RQST(Tag4("GNRT"), 0, 0) {}
  long Planify() override { return 36 + data.length + mime.count + target.count; }
  int Serialize(SRLZ& s) override;
};

class SNPS_PSCR : public SNPS_RQST {
public:
  uint64_t object;
  uint16_t identifier;
  LIST<SNPS_VRNT> values;

  SNPS_PSCR() : SNPS_RQST(Tag4("HSCR"), 0, 0), object(0), identifier(0) {}
  long Planify() override;
  int Serialize(SRLZ& s) override;
};
