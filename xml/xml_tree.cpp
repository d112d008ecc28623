// The element tree, the translation table and the writer.
#include <algorithm>

#include "xml/escape.h"
#include "xml/xml_parser.h"

namespace {

// Text() puts this line first in whatever it writes, even for a document without roots.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kLineEnd = "\r\n";
// Indentation stops growing here; the service's files stay a few levels deep.
constexpr int kMaxIndent = 63;

}  // namespace

using Element = KOVAXmlParser::Element;
using Attribute = KOVAXmlParser::Element::Attribute;

// The node comes from the owning parser's pool and is linked only once it exists, so running out
// of memory gives nullptr and leaves the children unchanged.
Element* Element::AddChild(const std::string& childName) {
  try {
    Element* child = Owner->NewElement(childName, Depth + 1);
    Append(child);
    return child;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// lastChild makes this constant time. The child must not be linked elsewhere, as its nextSibling
// is taken to be null. The cursor stays valid because earlier positions do not move.
void Element::Append(Element* child) {
  if (lastChild)
    lastChild->nextSibling = child;
  else
    firstChild = child;
  lastChild = child;
  ++childCount;
}

// Unlinks the child without destroying it, and needs at least one child because childCount is
// lowered unchecked. Siblings link forward only, so the new last one is found by walking from the
// front.
void Element::RemoveLastChild() {
  Element* before = nullptr;
  for (Element* c = firstChild; c != lastChild; c = c->nextSibling) before = c;
  if (before)
    before->nextSibling = nullptr;
  else
    firstChild = nullptr;
  lastChild = before;
  --childCount;
  // The cursor may point at the child just removed, so GetChild has to start afresh.
  cursor = nullptr;
}

Attribute* Element::AddAttribute(const std::string& attrName, const std::string& value) {
  return Attach(attrName, value);
}

// Duplicate names are not refused; searches by name then return the earlier one.
Attribute* Element::Attach(std::string_view attrName, std::string_view value) {
  Attribute* made;
  try {
    made = xml::MakeIn<Attribute>(Owner->attributePool, &Owner->texts, attrName, value);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Walking the links themselves keeps attributes in the order added and makes an empty list no
  // special case.
  Attribute** tail = &firstAttribute;
  while (*tail) tail = &(*tail)->next;
  *tail = made;
  ++attributeCount;
  return made;
}

// The index fits GetChild. A result of -1 turns into a huge unsigned index there, which yields
// nullptr.
int Element::FindChild(const std::string& childName) const {
  int index = 0;
  for (const Element* c = firstChild; c; c = c->nextSibling, ++index)
    if (c->name == childName) return index;
  return -1;
}

int Element::FindAttribute(const std::string& attrName) const {
  int index = 0;
  for (const Attribute* a = firstAttribute; a; a = a->next, ++index)
    if (a->name == attrName) return index;
  return -1;
}

const Attribute* Element::Find(std::string_view attrName) const {
  for (const Attribute* a = firstAttribute; a; a = a->next)
    if (xml::SameText(a->name, attrName)) return a;
  return nullptr;
}

// Running past the end leaves a null, so an index that is too large gives nullptr.
Attribute* Element::GetAttribute(unsigned index) const {
  Attribute* a = firstAttribute;
  for (; a && index > 0; --index) a = a->next;
  return a;
}

Element* Element::GetChild(unsigned index) const {
  if (index >= childCount) return nullptr;
  // The cursor remembers the last child returned, so a loop over rising indexes takes one step per
  // call: 5 after 4 moves once, 2 after 5 restarts at the first. This const method writes it, so
  // threads sharing an element need a lock.
  if (!cursor || index < cursorIndex) {
    cursor = firstChild;
    cursorIndex = 0;
  }
  for (; cursorIndex < index; ++cursorIndex) cursor = cursor->nextSibling;
  return const_cast<Element*>(cursor);
}

// An element without children stays on one line, as in <b>1</b>; with children, its text and end
// tag get lines of their own. An empty one is written <a></a>.
void Element::Write(std::string& out, int depth) const {
  // Clamping at 0 matters as well: a negative depth cast to size_t would ask for an enormous
  // string.
  const std::string indent(static_cast<size_t>(std::clamp(depth, 0, kMaxIndent)), '\t');
  const bool hasChildren = firstChild != nullptr;
  out += indent;
  out += '<';
  out += name;
  for (const Attribute* a = firstAttribute; a; a = a->next) {
    // The reader takes a backslash as escaping the next byte and knows no
    // entities in values: written so, a value reads back as it was.
    out += ' ';
    out += a->name;
    out += "=\"";
    for (char c : a->value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '>';
  if (hasChildren) out += kLineEnd;
  if (!text.empty()) {
    if (hasChildren) out += indent;
    out += xml::EscapeText(std::string(text));
    if (hasChildren) out += kLineEnd;
  }
  for (const Element* child = firstChild; child; child = child->nextSibling)
    child->Write(out, depth + 1);
  if (hasChildren) out += indent;
  out += "</";
  out += name;
  out += '>';
  out += kLineEnd;
}

KOVAXmlParser::KOVAXmlParser() {
  // One map serves both directions: bare entity names lead to characters, and characters to
  // complete entities.
  translations = {
      {"lt", "<"},   {"gt", ">"},   {"amp", "&"},   {"apos", "'"},   {"quot", "\""},
      {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"'", "&apos;"}, {"\"", "&quot;"},
  };
  textBuffer.reserve(256);
}

KOVAXmlParser::~KOVAXmlParser() { Clear(); }

// The new node is not linked anywhere yet; the caller has to place it in a parent or in Roots.
Element* KOVAXmlParser::NewElement(std::string_view name, int depth) {
  return xml::MakeIn<Element>(elementPool, this, name, depth);
}

// Its blocks go back to the pools for the elements to come (a record read
// element by element reuses them).
void KOVAXmlParser::DeleteElement(Element* element) {
  // The next pointer is read before the node holding it is destroyed. The element itself must
  // already be unlinked by the caller, since no parent or root list is touched here.
  for (Attribute* a = element->firstAttribute; a;) {
    Attribute* next = a->next;
    xml::DestroyIn(attributePool, a);
    a = next;
  }
  for (Element* child = element->firstChild; child;) {
    Element* next = child->nextSibling;
    DeleteElement(child);
    child = next;
  }
  xml::DestroyIn(elementPool, element);
}

// Nodes own nothing: the whole tree goes with its pools, without a walk.
void KOVAXmlParser::Clear() {
  // Both lists point into the pools, so they are emptied along with them. Element pointers held
  // outside become invalid.
  Roots.clear();
  stack.clear();
  elementPool.Reset();
  attributePool.Reset();
  texts.Reset();
}

// The element stays open on the stack, so the next one created becomes its child.
Element* KOVAXmlParser::CreateElement(const std::string& name) { return OpenElement(name); }

// Depth is the number of open elements, 0 for a root. Room for roots grows 8, 24, 56, so the
// push_back after the node is made does not have to allocate.
Element* KOVAXmlParser::OpenElement(std::string_view name) {
  const int depth = static_cast<int>(stack.size());
  // The place taken first, so that a node once made always has its owner.
  if (stack.empty() && Roots.size() == Roots.capacity()) Roots.reserve(Roots.size() * 2 + 8);
  Element* made = NewElement(name, depth);
  if (stack.empty())
    Roots.push_back(made);
  else
    stack.back()->Append(made);
  stack.push_back(made);
  return made;
}

// An unknown key comes back unchanged: "lt" gives "<", "foo" gives "foo".
std::string KOVAXmlParser::Translate(const std::string& key) const {
  auto it = translations.find(key);
  return it != translations.end() ? it->second : key;
}

std::string KOVAXmlParser::Text() const {
  std::string out = kDeclaration;
  out += kLineEnd;
  for (const auto& root : Roots) root->Write(out, 0);
  return out;
}

// FileName changes only after the write succeeded, so a failed save still names the earlier file.
bool KOVAXmlParser::Save(platform::FileSystem& files, const std::string& path) {
  if (!files.WriteFileAtomic(path, Text()).ok()) return false;
  FileName = path;
  return true;
}
