// The element tree, the translation table and the writer.
#include <algorithm>

#include "platform/files.h"
#include "xml/escape.h"
#include "xml/xml_parser.h"

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kLineEnd = "\r\n";
// Indentation stops growing here; the service's files stay a few levels deep.
constexpr int kMaxIndent = 63;

}  // namespace

using Element = KOVAXmlParser::Element;
using Attribute = KOVAXmlParser::Element::Attribute;

Element::~Element() {
  // Attributes first, then the subtree, then the strings.
  attributes.clear();
  children.clear();
}

Element* Element::AddChild(const std::string& childName) {
  try {
    children.push_back(std::make_unique<Element>(Owner, childName, Depth + 1));
    return children.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Attribute* Element::AddAttribute(const std::string& attrName, const std::string& value) {
  try {
    attributes.push_back(std::make_unique<Attribute>(attrName, value));
    return attributes.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int Element::FindChild(const std::string& childName) const {
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i]->name == childName) return static_cast<int>(i);
  return -1;
}

int Element::FindAttribute(const std::string& attrName) const {
  for (size_t i = 0; i < attributes.size(); ++i)
    if (attributes[i]->name == attrName) return static_cast<int>(i);
  return -1;
}

Attribute* Element::GetAttribute(unsigned index) const {
  return index < attributes.size() ? attributes[index].get() : nullptr;
}

Element* Element::GetChild(unsigned index) const {
  return index < children.size() ? children[index].get() : nullptr;
}

void Element::Write(std::string& out, int depth) const {
  const std::string indent(static_cast<size_t>(std::clamp(depth, 0, kMaxIndent)), '\t');
  const bool hasChildren = !children.empty();
  out += indent;
  out += '<';
  out += name;
  for (const auto& a : attributes) {
    // Attribute values are field names; they are written as they stand.
    out += ' ';
    out += a->name;
    out += "=\"";
    out += a->value;
    out += '"';
  }
  out += '>';
  if (hasChildren) out += kLineEnd;
  if (!text.empty()) {
    if (hasChildren) out += indent;
    out += xml::EscapeText(text);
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
      {"lt", "<"}, {"gt", ">"},       {"amp", "&"},   {"apos", "'"},    {"quot", "\""},
      {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"'", "&apos;"}, {"\"", "&quot;"},
  };
  textBuffer.reserve(256);
}

KOVAXmlParser::~KOVAXmlParser() { Clear(); }

Element* KOVAXmlParser::CreateElement(const std::string& name) {
  auto element = std::make_unique<Element>(this, name, static_cast<int>(stack.size()));
  Element* made = element.get();
  if (stack.empty())
    Roots.push_back(std::move(element));
  else
    stack.back()->children.push_back(std::move(element));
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

bool KOVAXmlParser::Save(const std::string& path) {
  if (!platform::WriteFileAtomic(path, Text())) return false;
  FileName = path;
  return true;
}
