// The page as its parser's client: the tree makes the nodes, the page adds
// element setup, inline handlers, the current form, the text of scripts,
// styles and titles, and runs classic scripts at their closing tag.
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "style/ElementConfigure.h"
#include "style/FormControls.h"
#include "style/ResponsiveImages.h"
#include "style/StyleManager.h"
#include "widgets/Widget.h"

namespace {

// A no-break space is not in the set, so Collapse keeps it as an ordinary character.
bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Runs of white space as one space, without leading or trailing ones.
TEXT<char16_t> Collapse(const TEXT<char16_t>& in) {
  TEXT<char16_t> out;
  bool space = false;
  for (long i = 0; i < in.count; ++i) {
    if (IsWhite(in.data[i])) {
      space = true;
      continue;
    }
    // The space is written only once a further visible character arrives and something stands
    // before it, so u"  a \n b " becomes u"a b" and white space alone gives an empty text.
    if (space && out.count) out.Append(int(u' '));
    space = false;
    out.Append(int(in.data[i]));
  }
  return out;
}

}  // namespace

HTML_NODE* PAGE::OnOpeningTag(unsigned tag, ATOM* const* values, const HTKV* others, ATOM* const* hooks,
                              HTML_NODE* parent) {
  if (document->IsInactive()) return nullptr;
  // The tree may give back nothing or a node that is no element; ElementSeen is set either way,
  // but the set-up below needs an element.
  HTML_NODE* node = tree.OnOpeningTag(tag, values, others, hooks, parent);
  HTML_ELMT* element = node && node->IsElement() ? node->AsElement() : nullptr;
  SetFlags(ElementSeen);
  if (!element) return node;
  if (flags & ParsingWritten) element->state |= PAGE_MARK_WRITTEN;
  element->Configure(this, HTML_CONFIGURE_OPENED);
  if (hooks && RunsScripts() && DefaultScriptType() == CNFG_FORMAT_SCRIPT) {
    // The script host is looked up only for a tag that carries a handler.
    PAGE_SCRIPTS* scripts = nullptr;
    // The array is indexed by hook number, so it must reach PAGE_HOOK_LAST. Without a script host
    // the loop ends at the first handler found.
    for (unsigned hook = PAGE_HOOK_FIRST; hook <= PAGE_HOOK_LAST; ++hook) {
      if (!hooks[hook]) continue;
      if (!scripts && !(scripts = Scripts())) break;
      scripts->RegisterHook(element, hook, hooks[hook]->item);
    }
  }
  if (tag == HTML_TAG_BODY) SetFlags(BodyOpened);
  // The mark follows parse order, not ancestry: whatever opens while openForm is set gets it,
  // wherever the tree put it. The form itself is not marked, and a form opened inside another
  // replaces it as the current one.
  if (tag == HTML_TAG_FORM) {
    openForm = element;
  } else if (openForm) {
    element->state |= PAGE_MARK_IN_FORM;
  }
  element->state |= HTML_STATE_PARSED;
  return node;
}

void PAGE::OnClosingTag(unsigned tag, HTML_NODE* node, int own) {
  if (document->IsInactive()) return;
  // This comes before the element test, so a closing form tag without a node still ends the
  // current form, provided own is set.
  if (tag == HTML_TAG_FORM && own) openForm = nullptr;
  HTML_ELMT* element = node && node->IsElement() ? node->AsElement() : nullptr;
  // Filled in the switch but used at the end, after elementText is cleared and the fragment target
  // is settled.
  TEXT<char16_t> script, style;
  if (element) {
    switch (tag) {
      case HTML_TAG_SCRIPT: {
        const unsigned kind = element->extra;
        // Inline deferred and async scripts are queued. One with its own document matches no
        // branch here, since the next two want kind to be exactly CNFG_SCRIPT_CLASSIC.
        if ((kind & (CNFG_SCRIPT_DEFERRED | CNFG_SCRIPT_ASYNC)) && !element->document && element->branch &&
            element->branch->IsRecord()) {
          DeferScript(nullptr, element, static_cast<HTML_TEXT*>(element->branch), StuffInlineScript);
        } else if (kind == CNFG_SCRIPT_CLASSIC && element->document) {
          DCMT* source = element->document;
          // A source above the limit is only flagged when this page is nested or the source is
          // from another domain. Otherwise it is read if already complete; if not, script stays
          // empty and nothing runs at this tag.
          if (source->bytes.count > LargeScriptBytes &&
              (depth > 0 || !source->address.IsSameDomainAs(document->address)))
            source->presentation |= ShowLargeForeign;
          else if (source->state == DocumentComplete)
            source->ReadSource(script);
        } else if (kind == CNFG_SCRIPT_CLASSIC) {
          script = elementText;
        }
        break;
      }
      case HTML_TAG_STYLE:
        if (element->extra) style = elementText;
        break;
      case HTML_TAG_TITLE:
        // Two depths are in play: the element's place in the tree, then the page's own nesting. A
        // nested page stores the title in its document but does not call SetTitle, and a blank
        // title leaves the earlier one standing.
        if (element->depth == 3) {
          TEXT<char16_t> caption = Collapse(elementText);
          if (!caption.IsEmpty()) {
            document->title = caption;
            if (depth == 0) SetTitle(caption.data);
          }
        }
        break;
      case HTML_TAG_TEXTAREA:
        // Its text is the field's first value, and the value a reset returns to.
        SeedTextArea(element, elementText);
        element->elementFlags |= HTML_ELMT_WIDGET_CONTENT;
        break;
      case HTML_TAG_SELECT:
        // Its options are all parsed now: the list takes them at layout.
        element->redraw |= HTML_REDRAW_VIEWPORT;
        break;
      case HTML_TAG_PICTURE:
        // Its sources are known only now: the image takes the one that fits.
        if (HTML_ELMT* image = element->FindBranch(HTML_TAG_IMG))
          if (ATOM* chosen = ChoosePictureSource(image, element, this))
            image->document = OnLinkedImage(chosen, nullptr, image, 0, 0, image->document);
        break;
      case HTML_TAG_VIDEO:
        // Unlike a picture's image, which hands its present document on, a video that already has
        // one is left alone.
        if (!element->document)
          if (ATOM* chosen = ChoosePictureSource(element, element, this))
            element->document = OnLinkedImage(chosen, nullptr, element, 0, 0, nullptr);
        break;
      default:
        break;
    }
  }
  // Cleared at every closing tag, so an empty style or script that follows cannot pick up this
  // element's text.
  elementText.Clear();
  // The first element to close with a matching name becomes the target; fragment is then dropped,
  // so later matches change nothing.
  if (element && fragment && (element->IsKnownAs(fragment))) {
    target = element;
    fragment = nullptr;
  }
  if (!element) return;
  if (!style.IsEmpty() && !document->IsInactive() && AppliesAuthorStyles()) {
    int success = styles.Analyze(style, element->document, element, -1, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_OWNER);
    if (element->document) AcknowledgeStuff(element->document, element, success);
    // Set whatever Analyze returned. ProcessMutations skips an element in the document that bears
    // this mark, so the sheet is not analysed a second time when a change to the element is
    // queued.
    element->state |= PAGE_MARK_APPLIED;
  }
  // Kept last: the script may change the tree or the page, and nothing here touches the element
  // after it.
  if (!script.IsEmpty() && !document->IsInactive() && RunsScripts())
    ExecuteScript(script, element->document, element, 0);
}

void PAGE::OnTextRecord(const TEXT<char16_t>& text, HTML_NODE* parent) {
  if (parent && !text.IsEmpty()) tree.OnTextRecord(text, parent);
  // Replaced, not appended: a closing tag sees only the latest record. It is kept even when no
  // node was made for want of a parent.
  elementText = text;
}

void PAGE::OnNewCharset(const char16_t* name) {
  charset.Load(name);
  unsigned id = name ? UNCD::FindCharset(name) : 0;
  // An unknown or null name leaves the document's and the decoder's charset as they were, though
  // the name itself has been loaded.
  if (!id) return;
  document->charset = uint16_t(id);
  if (decoder.charset != id) {
    decoder.charset = uint16_t(id);
    decoder.given = 1;
  }
}

// ---- the page's document as configuration sees it ----------------------------------------

bool PAGE::ShowsImages() { return PageSettings.ShowImages(); }
ADDR PAGE::DocumentAddress() { return document->address.entry; }
void PAGE::SetBaseAddress(const ADDR& a) { document->base = a; }
unsigned PAGE::DocumentFormat() { return document->format; }
unsigned PAGE::DocumentCharset() { return document->charset; }
unsigned PAGE::DocumentFlags() { return document->fetchFlags; }
// Zero means no type was set. The script format then stands in, which lets OnOpeningTag register
// inline handlers.
unsigned PAGE::DefaultScriptType() { return document->scriptType ? document->scriptType : CNFG_FORMAT_SCRIPT; }
void PAGE::SetDefaultScriptType(unsigned t) { document->scriptType = t; }
unsigned PAGE::DefaultStyleType() { return document->styleType ? document->styleType : CNFG_FORMAT_CSS; }
void PAGE::SetDefaultStyleType(unsigned t) { document->styleType = t; }
bool PAGE::HasNavigator() { return document->navigator != nullptr; }

ADDR PAGE::ResolveAddress(const TEXT<char16_t>& text) { return document->ResolveAddress(text, nullptr); }
