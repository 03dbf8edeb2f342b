// Making elements with `new` (Element and its alias constructors), the
// element instance test, and the Attr class: detached name and value pairs.
#include <cstring>

#include "bindings/BindingConventions.h"
#include "bindings/Collections.h"
#include "bindings/ElementClass.h"
#include "bindings/NodeClass.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

// The tag an "HTML...Element" name maps to: 0 for no such name or an
// unknown middle part; media names to VIDEO for the instance test only.
unsigned TagOfName(const sxUnit* name, int32_t length, bool species, bool& isName) {
  // The tail is compared without its terminator, seven units from the end of the name. The length
  // must exceed 11, the four units of "HTML" plus the seven of "Element", so a bare "HTMLElement"
  // is no match and the middle part is never empty.
  static const char16_t tail[] = u"Element";
  isName = length > 11 && name[0] == u'H' && name[1] == u'T' && name[2] == u'M' && name[3] == u'L' &&
           std::memcmp(name + length - 7, tail, 7 * sizeof(char16_t)) == 0;
  // isName stays true on the later zero returns: the name has the right shape, only its middle
  // part leads to no tag.
  if (!isName) return 0;
  // "HTMLDivElement" has 14 units, so n is 3 and the middle is "Div". The limit below leaves room
  // in the buffer for the terminator that FindTag needs.
  int32_t n = length - 11;
  if (n >= 64) return 0;
  char16_t middle[64];
  std::memcpy(middle, name + 4, size_t(n) * sizeof(char16_t));
  middle[n] = 0;
  std::u16string_view word(middle, size_t(n));
  // These class names differ from the tag names they stand for, so the registry lookup at the end
  // could not find them.
  if (word == u"Image") return HTML_TAG_IMG;
  if (word == u"Anchor") return HTML_TAG_A;
  if (word == u"Paragraph") return HTML_TAG_P;
  // With species false the word falls through to FindTag, so construction gets no VIDEO from this
  // line.
  if (species && word == u"Media") return HTML_TAG_VIDEO;
  return HTML_RGST::FindTag(middle);
}

bool Named(const sxUnit* name, const char16_t* word) { return name && fxstrcmp(name, word) == 0; }

// A 32-bit number argument as an attribute atom; null when there is none.
ATOM* NumberAtom(sxMachine* the, HTML_ELMT* element, int32_t i) {
  // JS_NO_INTEGER stands both for a missing argument and for one that is not an integer; either
  // way the caller gets null and leaves its slot alone.
  int32_t value = fxArgCount(the) > i ? JsIntegerOf(JsArg(the, i)) : JS_NO_INTEGER;
  if (value == JS_NO_INTEGER) return nullptr;
  char16_t text[16];
  int n = 0;
  long v = value < 0 ? -long(value) : long(value);
  char16_t digits[12];
  int d = 0;
  // Digits come out lowest first and are then copied in reverse after the sign: -150 gives 0, 5, 1
  // and then "-150" with n = 4. The do loop runs once for zero, so 0 becomes "0" and not an empty
  // text.
  do {
    digits[d++] = char16_t(u'0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0) text[n++] = u'-';
  while (d) text[n++] = digits[--d];
  return JsAtomFor(the, element, text, n);
}

// Writes the constructor's first two arguments into the width and height slots. The tag must be
// set beforehand, because the slot numbers are looked up for that tag. A key of 0, or one at or
// past HTML_KEY_SLOTS, has no slot and is skipped. Each size stands alone: with one argument only
// the width is stored.
void StoreSize(sxMachine* the, HTML_ELMT* element) {
  unsigned width = HTML_RGST::FindKey(element->tag, u"width");
  unsigned height = HTML_RGST::FindKey(element->tag, u"height");
  if (ATOM* atom = NumberAtom(the, element, 0); atom && width && width < HTML_KEY_SLOTS) element->slots[width] = atom;
  if (ATOM* atom = NumberAtom(the, element, 1); atom && height && height < HTML_KEY_SLOTS)
    element->slots[height] = atom;
}

// ---- Attr -------------------------------------------------------------------------------------

sxSlot* AttrCell(sxMachine* the) { return JsThisCell(the, VOZU_CLASS_ATTR); }

// Reads an attribute's value, which is kept as a string object in the cell's chain. The text is
// emptied first, so a missing cell, an unset value, a failed conversion or an overlong string all
// read as empty.
void ValueOf(sxMachine* the, sxSlot* cell, TEXT<char16_t>& text) {
  text.Load(u"", 0);
  sxSlot* wrapper = cell ? JsObjectOf(cell->value.custom.chain) : nullptr;
  if (!wrapper) return;
  sxSlot string = {};
  fxReference(the, &string, wrapper);
  fxToString(the, &string);
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(&string, units, length) && length <= JS_TEXT_LIMIT) text.Load(units, length);
}

// A name that has no ID yields 0, and the test for it keeps such a name from matching a target
// whose ID is also 0.
bool IsName(uint16_t ID, const char16_t* name) {
  const uint16_t wanted = VozuNameID(name);
  return wanted && ID == wanted;
}

// The attribute's state lies in three places: the name atom in the cell's data word, the value in
// the cell's chain, and the owner element in the instance's own data. Names not handled here, and
// receivers without an Attr cell, go on to the node getter.
void JsAttributeGetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  if (!ID || target->value.integer >= 0) return;
  sxSlot* cell = AttrCell(the);
  if (!cell) {
    JsNodeGetProperty(the);
    return;
  }
  sxSlot* self = JsThis(the);
  if (ID == SX_ID_SYMBOL_TO_STRING_TAG) {
    JsReturnConstant(the, u"Attr");
  } else if (ID == SX_ID_NAME || IsName(ID, u"localName")) {
    ATOM* name = static_cast<ATOM*>(cell->value.custom.data);
    if (name)
      JsReturnText(the, name->LayItem().data, int32_t(name->LayItem().count));
    else
      JsReturnEmptyText(the);
  } else if (IsName(ID, u"nodeName")) {
    JsReturnConstant(the, u"#attribute");
  } else if (IsName(ID, u"nodeType")) {
    JsReturnInteger(the, JS_ATTRIBUTE_NODE);
  } else if (ID == SX_ID_VALUE || IsName(ID, u"nodeValue")) {
    TEXT<char16_t> text;
    ValueOf(the, cell, text);
    JsReturnText(the, text.data, int32_t(text.count));
  } else if (IsName(ID, u"ownerElement")) {
    HTML_NODE* owner = static_cast<HTML_NODE*>(self->value.instance.data);
    if (owner)
      JsReturnNode(the, owner);
    else
      JsReturnNull(the);
  } else if (IsName(ID, u"specified")) {
    // Answered from the mark in the cell's ID alone; neither the value nor the owner plays a part.
    JsReturnBoolean(the, cell->ID == JS_ATTR_LISTED);
  } else {
    JsNodeGetProperty(the);
  }
}

void JsAttributeSetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  if (!ID || target->value.integer >= 0) return;
  sxSlot* value = JsResult(the);
  bool name = ID == SX_ID_NAME || IsName(ID, u"localName");
  // Listed names are kept from the node setter even when nothing is stored for them: assigning
  // nodeType, for example, matches no branch below and changes nothing.
  bool listed = name || ID == SX_ID_VALUE || IsName(ID, u"ownerElement") || IsName(ID, u"nodeName") ||
                IsName(ID, u"nodeType") || IsName(ID, u"nodeValue") || IsName(ID, u"specified");
  if (!listed) {
    JsNodeSetProperty(the);
    return;
  }
  sxSlot* cell = AttrCell(the);
  sxSlot* self = JsThis(the);
  if (cell && name) {
    const sxUnit* units = u"";
    int32_t length = 0;
    // A value that is not text, or is too long, becomes the empty name. Only when no atom can be
    // made does the old name stay.
    if (!JsTextOf(value, units, length) || length > JS_TEXT_LIMIT) units = u"", length = 0;
    VOZU* host = VOZU::Of(the);
    if (ATOM* atom = JsAtomFor(the, host ? host->rootNode : nullptr, units, length)) cell->value.custom.data = atom;
  } else if (cell && ID == SX_ID_VALUE) {
    // fxToString converts its slot in place, so it works on a copy and the assigned value keeps
    // its type.
    sxSlot copy = *value;
    fxToString(the, &copy);
    const sxUnit* units;
    int32_t length;
    TEXT<char16_t> text;
    if (JsTextOf(&copy, units, length) && length <= JS_TEXT_LIMIT) text.Load(units, length);
    // Held in the data word, which the collector follows.
    sxSlot* made = fxMakeStringObject(the, text.data);
    // The barrier needs the old chain, so it must run before the next line overwrites that link.
    fxMarkLinkBarrier(the, cell->value.custom.chain);
    cell->value.custom.chain = made;
  } else if (cell && IsName(ID, u"ownerElement")) {
    // Only an element is taken as owner. Null or any other value leaves the present owner in
    // place.
    HTML_NODE* node = JsNodeOf(value);
    if (node && node->IsElement()) self->value.instance.data = node;
  }
  // Reached by each listed name, whether or not something was stored. Unlisted names have returned
  // above with the value untouched for the node setter.
  value->kind = SX_NONE_KIND;
}

// The constructor's arguments are not read here; name, value and owner arrive by later assignment
// through JsAttributeSetProperty.
void JsAttributeConstruct(sxMachine* the) {
  JsReturnObject(the, fxMakeCustomObject(the, VOZU_CLASS_ATTR, 0, nullptr, nullptr, nullptr));
}

}  // namespace

// One hook serves Element and its aliases: the name the constructor was called by picks the tag.
// The element is first made under the tree's holder and tagged afterwards, so a name that maps to
// nothing still gives an element, with the tag it was made with. Without a host or tree the result
// is null.
void JsElementConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  HTML_TREE* tree = host ? JsTreeOf(host->rootNode) : nullptr;
  HTML_ELMT* element = tree ? tree->InsertElement(nullptr, HTML_ATTACH_HOLDER) : nullptr;
  if (!element) {
    JsReturnNull(the);
    return;
  }
  element->state |= HTML_STATE_SCRIPT_INSERTED;
  uint16_t ID = JsCalleeNameID(the);
  const sxUnit* name = ID ? fxName(the, ID) : nullptr;
  // new Image(20, 10) gives an IMG with width "20" and height "10". "HTMLImageElement" reaches the
  // same tag through TagOfName at the end, but its arguments are not read as sizes.
  if (Named(name, u"Image")) {
    element->SetTag(HTML_TAG_IMG);
    StoreSize(the, element);
  } else if (Named(name, u"OffscreenCanvas")) {
    element->SetTag(HTML_TAG_CANVAS);
    StoreSize(the, element);
    element->elementFlags |= JS_ELEMENT_OFFSCREEN;
  } else if (Named(name, u"Option")) {
    element->SetTag(HTML_TAG_OPTION);
  } else if (Named(name, u"SVGElement")) {
    element->SetTag(HTML_TAG_SVG);
  } else if (name && !Named(name, u"Element") && !Named(name, u"HTMLElement")) {
    bool isName;
    if (unsigned tag = TagOfName(name, fxstrlen(name), false, isName)) element->SetTag(tag);
  }
  JsReturnNode(the, element);
}

// Answers whether this node is an instance of the class named by the target's ID. A node that is
// no element, or a target without a name, answers false. SVGElement also accepts elements that
// have an svg ancestor, and OffscreenCanvas needs the flag set at construction, since the tag
// alone equals that of a plain canvas.
void JsElementResolveSpecies(sxMachine* the) {
  HTML_NODE* node = JsNodeOf(the->frame + SX_FRAME_THIS);
  HTML_ELMT* element = node && node->IsElement() ? node->AsElement() : nullptr;
  uint16_t ID = JsTarget(the)->ID;
  const sxUnit* name = ID ? fxName(the, ID) : nullptr;
  bool answer = false;
  if (element && name) {
    unsigned tag = element->tag;
    if (Named(name, u"Element") || Named(name, u"HTMLElement"))
      answer = true;
    else if (Named(name, u"Image"))
      answer = tag == HTML_TAG_IMG;
    else if (Named(name, u"Option"))
      answer = tag == HTML_TAG_OPTION;
    else if (Named(name, u"OffscreenCanvas"))
      answer = tag == HTML_TAG_CANVAS && (element->elementFlags & JS_ELEMENT_OFFSCREEN);
    else if (Named(name, u"SVGElement"))
      answer = tag == HTML_TAG_SVG || element->FindAncestor(HTML_TAG_SVG);
    else {
      // The zero test matters: an unknown "HTML...Element" name maps to 0 and must not match an
      // element whose tag is 0.
      bool isName;
      unsigned mapped = TagOfName(name, fxstrlen(name), true, isName);
      answer = isName && mapped && mapped == tag;
    }
  }
  JsReturnBoolean(the, answer);
}

const sxClassRecord _JsAttributeClass = {
    VOZU_CLASS_ATTR, VozuNameID(u"Attr"), nullptr, nullptr, nullptr, nullptr, JsAttributeGetProperty,
    JsAttributeSetProperty, nullptr, nullptr, JsAttributeConstruct, 2,
};

