/*
 * Lays out the records field by field through a serializer that either reads or writes, so one
 * order serves both directions. Each chain stops at its first failure, and changing an order
 * changes the file format.
 */
#include "net/StoredFiles.h"

#include "core/Tag.h"
#include "docs/DocumentDescriptor.h"

namespace {
constexpr unsigned SurfStamp = Tag4("SURF");
constexpr unsigned DescriptorStamp = Tag4("FDSC");
}  // namespace

// The icon and the flags are not transferred.
int DMND::Serialize(SRLZ& s) { return address.Serialize(s) && iconPath.Serialize(s); }

int EPSD::Serialize(SRLZ& s) {
  return label.Serialize(s) && address.Serialize(s) && iconPath.Serialize(s) && s.TransferValue(visited) &&
         s.TransferValue(value);
}

int ANCH::Serialize(SRLZ& s) {
  return name.Serialize(s) && address.Serialize(s) && comment.Serialize(s) && iconPath.Serialize(s) &&
         s.TransferValue(group) && s.TransferValue(flags);
}

// Bookmarks carry ids because their group field refers to a node id.
int TransferBrowsingFile(SRLZ& s, LIST<DMND>& typed, LIST<EPSD>& visits, LIST<ANCH>& marks) {
  return s.TransferStamp(SurfStamp) && s.TransferDescriptor() && typed.Serialize(s, SURF_LIST_PLAIN) &&
                 visits.Serialize(s, SURF_LIST_PLAIN) && marks.Serialize(s, SURF_LIST_WITH_IDS)
             ? 1
             : 0;
}

int TransferDescriptorFile(SRLZ& s, DCMT_DSCR& descriptor) {
  return s.TransferStamp(DescriptorStamp) && s.TransferDescriptor() && descriptor.Serialize(s) ? 1 : 0;
}
