// The element tree, the translation table and the writer.
#include <algorithm>

#include "xml/escape.h"
#include "xml/xml_parser.h"

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kLineEnd = "\r\n";
// Indentation stops growing here; the service's files stay a few levels deep.
constexpr int kMaxIndent = 63;

// Appends the node `make` returns to `list`; the place is taken first, so
// that a node once made always has its owner.
template <typename T, typename Make>
T* Append(std::vector<T*>& list, Make make) {
  // An element with children mostly has several: room for a few at once
  // saves the first reallocations.
  if (list.empty()) list.reserve(8);
  list.push_back(nullptr);
  try {
    list.back() = make();
  } catch (...) {
    list.pop_back();
    throw;
  }
  return list.back();
}

}  // namespace

using Element = KOVAXmlParser::Element;
using Attribute = KOVAXmlParser::Element::Attribute;

Element::~Element() {
  // Attributes first, then the subtree, then the strings.
  for (Attribute* a = firstAttribute; a;) {
    Attribute* next = a->next;
    xml::DestroyIn(Owner->attributePool, a);
    a = next;
  }
  for (Element* child : children) Owner->DeleteElement(child);
}

Element* Element::AddChild(const std::string& childName) {
  try {
    return Append(children, [&] { return Owner->NewElement(childName, Depth + 1); });
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Attribute* Element::AddAttribute(const std::string& attrName, const std::string& value) {
  return Attach(attrName, value);
}

Attribute* Element::Attach(std::string_view attrName, std::string_view value) {
  Attribute* made;
  try {
    made = xml::MakeIn<Attribute>(Owner->attributePool, &Owner->texts, attrName, value);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Attribute** tail = &firstAttribute;
  while (*tail) tail = &(*tail)->next;
  *tail = made;
  ++attributeCount;
  return made;
}

int Element::FindChild(const std::string& childName) const {
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i]->name == childName) return static_cast<int>(i);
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
    if (a->name == attrName) return a;
  return nullptr;
}

Attribute* Element::GetAttribute(unsigned index) const {
  Attribute* a = firstAttribute;
  for (; a && index > 0; --index) a = a->next;
  return a;
}

Element* Element::GetChild(unsigned index) const {
  return index < children.size() ? children[index] : nullptr;
}

void Element::Write(std::string& out, int depth) const {
  const std::string indent(static_cast<size_t>(std::clamp(depth, 0, kMaxIndent)), '\t');
  const bool hasChildren = !children.empty();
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
  for (const auto& child : children) child->Write(out, depth + 1);
  if (hasChildren) out += indent;
  out += "</";
  out += name;
  out += '>';
  out += kLineEnd;
}

KOVAXmlParser::KOVAXmlParser() {
  translations = {
      {"lt", "<"},   {"gt", ">"},   {"amp", "&"},   {"apos", "'"},   {"quot", "\""},
      {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"'", "&apos;"}, {"\"", "&quot;"},
  };
  textBuffer.reserve(256);
}

KOVAXmlParser::~KOVAXmlParser() { Clear(); }

Element* KOVAXmlParser::NewElement(std::string_view name, int depth) {
  return xml::MakeIn<Element>(elementPool, this, name, depth);
}

void KOVAXmlParser::DeleteElement(Element* element) { xml::DestroyIn(elementPool, element); }

void KOVAXmlParser::Clear() {
  for (Element* root : Roots) DeleteElement(root);
  Roots.clear();
  stack.clear();
  texts.Reset();
}

Element* KOVAXmlParser::CreateElement(const std::string& name) { return OpenElement(name); }

Element* KOVAXmlParser::OpenElement(std::string_view name) {
  std::vector<Element*>& siblings = stack.empty() ? Roots : stack.back()->children;
  const int depth = static_cast<int>(stack.size());
  Element* made = Append(siblings, [&] { return NewElement(name, depth); });
  stack.push_back(made);
  return made;
}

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

bool KOVAXmlParser::Save(platform::FileSystem& files, const std::string& path) {
  if (!files.WriteFileAtomic(path, Text()).ok()) return false;
  FileName = path;
  return true;
}
