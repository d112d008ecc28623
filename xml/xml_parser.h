// The service's own XML documents: a small element tree, its writer and a
// hand-written reader for the subset of XML the data files use.
//
// Every store file is loaded into a KOVAXmlParser, read through its elements
// and attributes, and (for the schedule status write-back) saved again. Names,
// texts and values are the bytes of the file; nothing is re-encoded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "xml/node_pool.h"
#include "xml/text_arena.h"

// A file that is not in the accepted shape. The message names the file and
// the line where the reader stopped.
class XmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operations of the document, its elements and their attributes.
class KOVAXmlParserBase {
 public:
  class Element {
   public:
    class Attribute {
     public:
      virtual ~Attribute() = default;
      virtual std::string GetName() const = 0;
      virtual void SetName(const std::string& name) = 0;
      virtual std::string GetValue() const = 0;
      virtual void SetValue(const std::string& value) = 0;
    };

    virtual ~Element() = default;
    virtual Element* AddChild(const std::string& name) = 0;
    virtual Attribute* AddAttribute(const std::string& name, const std::string& value) = 0;
    virtual unsigned GetChildCount() const = 0;
    virtual unsigned GetAttributeCount() const = 0;
    virtual int FindChild(const std::string& name) const = 0;
    virtual int FindAttribute(const std::string& name) const = 0;
    virtual std::string GetName() const = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual std::string GetText() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual Attribute* GetAttribute(unsigned index) const = 0;
    virtual Element* GetChild(unsigned index) const = 0;
  };

  virtual ~KOVAXmlParserBase() = default;
  virtual void Load(platform::ReadableFile& file) = 0;
  virtual bool Save(platform::FileSystem& files, const std::string& path) = 0;
  virtual void Clear() = 0;
  virtual Element* CreateElement(const std::string& name) = 0;
  virtual unsigned GetRootCount() const = 0;
  virtual Element* GetRoot(unsigned index) const = 0;
  virtual std::string Translate(const std::string& key) const = 0;
};

class KOVAXmlParser final : public KOVAXmlParserBase {
 public:
  class Element final : public KOVAXmlParserBase::Element {
   public:
    class Attribute final : public KOVAXmlParserBase::Element::Attribute {
     public:
      // The name and value are copied into `texts`, the document's.
      Attribute(xml::TextArena* arena, std::string_view attributeName,
                std::string_view attributeValue)
          : texts(arena),
            name(arena->KeepName(attributeName)),
            value(arena->Keep(attributeValue)) {}
      std::string GetName() const override { return std::string(name); }
      void SetName(const std::string& n) override { name = texts->KeepName(n); }
      std::string GetValue() const override { return std::string(value); }
      void SetValue(const std::string& v) override { value = texts->Keep(v); }
      // The same without a copy: valid while the document holds it.
      std::string_view Name() const { return name; }
      std::string_view Value() const { return value; }

     private:
      friend class KOVAXmlParser;
      xml::TextArena* texts;
      std::string_view name;
      std::string_view value;
      Attribute* next = nullptr;  // the element's next attribute
    };

    // Elements belong to their document (`owner`), which makes and frees
    // them: see CreateElement and AddChild. An element owns nothing the
    // document does not free with it: its attributes and children are in
    // the document's pools, its texts in the document's arena.
    Element(KOVAXmlParser* owner, std::string_view elementName, int depth)
        : Owner(owner), name(owner->texts.KeepName(elementName)), Depth(depth) {}
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    Element* AddChild(const std::string& name) override;
    Attribute* AddAttribute(const std::string& name, const std::string& value) override;
    unsigned GetChildCount() const override { return childCount; }
    unsigned GetAttributeCount() const override { return attributeCount; }
    int FindChild(const std::string& name) const override;
    int FindAttribute(const std::string& name) const override;
    std::string GetName() const override { return std::string(name); }
    void SetName(const std::string& n) override { name = Owner->texts.KeepName(n); }
    std::string GetText() const override { return std::string(text); }
    void SetText(const std::string& t) override { text = Owner->texts.Keep(t); }
    Attribute* GetAttribute(unsigned index) const override;
    Element* GetChild(unsigned index) const override;

    // The name, the text, the children in order and an attribute found by
    // its name, without a copy: valid while the document holds them.
    std::string_view Name() const { return name; }
    std::string_view Text() const { return text; }
    const Element* FirstChild() const { return firstChild; }
    const Element* NextSibling() const { return nextSibling; }
    const Attribute* Find(std::string_view attrName) const;

    // Appends this element and its subtree in the writer's layout.
    void Write(std::string& out, int depth) const;

    KOVAXmlParser* Owner;

   private:
    friend class KOVAXmlParser;
    // AddAttribute without the copies of its arguments.
    Attribute* Attach(std::string_view name, std::string_view value);

    // Appends a child made in the document's pool.
    void Append(Element* child);
    // Unlinks the last child (the document frees it).
    void RemoveLastChild();

    // Made in the document's pools, in lists that cost no allocation of
    // their own (a vector of children was a heap block per parent, and
    // freeing the tree meant a walk over every node).
    Attribute* firstAttribute = nullptr;
    Element* firstChild = nullptr;
    Element* lastChild = nullptr;
    Element* nextSibling = nullptr;
    // GetChild's place in the list: the loops over GetChild(i) go one step
    // at a time.
    mutable const Element* cursor = nullptr;
    mutable unsigned cursorIndex = 0;
    unsigned childCount = 0;
    // In the document's text arena.
    std::string_view text;
    std::string_view name;
    unsigned attributeCount = 0;

   public:
    int Depth;
  };

  // Called with each top-level element once it is complete (see LoadEach).
  using RootHandler = std::function<void(const Element&)>;

  KOVAXmlParser();
  ~KOVAXmlParser() override;
  KOVAXmlParser(const KOVAXmlParser&) = delete;
  KOVAXmlParser& operator=(const KOVAXmlParser&) = delete;

  // Reads an open file (the caller opened it, read-only, through the file
  // system). Throws XmlParseError on malformed input, keeping the elements
  // read so far, and std::runtime_error when the file cannot be read.
  void Load(platform::ReadableFile& file) override;
  // Like Load, but each top-level element is handed to `take` as soon as its
  // end tag is read (one still open at the end of the file, when the file
  // ends) and freed after, so a long file of records never sits in memory
  // whole. An exception from `take` ends the read and passes out.
  void LoadEach(platform::ReadableFile& file, const RootHandler& take);
  // Like Load, but each element two levels below a top-level element (an
  // entry of a store file, in the root's container) is handed to `take` as
  // soon as its end tag is read and freed after, with its texts: the tree
  // holds the top-level elements and their children, and never more than
  // one entry. An entry still open when the file ends is not handed over.
  // An exception from `take` ends the read and passes out.
  void LoadEntries(platform::ReadableFile& file, const RootHandler& take);
  // After Load or LoadEach, whether they returned or threw: whether the file
  // ended inside an element or a piece of markup, as a file cut off (or
  // still being written) does. The reader takes such a file quietly; a
  // caller that needs whole documents asks.
  bool EndedInside() const { return endedInside; }
  // Replaces the file as a whole (temporary file, then rename), so a crash
  // never leaves half a document behind; false when it cannot.
  bool Save(platform::FileSystem& files, const std::string& path) override;
  void Clear() override;
  Element* CreateElement(const std::string& name) override;
  unsigned GetRootCount() const override { return static_cast<unsigned>(Roots.size()); }
  Element* GetRoot(unsigned index) const override { return Roots[index]; }
  std::string Translate(const std::string& key) const override;

  // The whole document in the writer's layout.
  std::string Text() const;

  std::string FileName;

 private:
  class Reader;
  friend class Reader;

  // `take` is handed each element `depth` levels down (0: top-level).
  void Read(platform::ReadableFile& file, const RootHandler* take, size_t depth);
  Element* NewElement(std::string_view name, int depth);
  // CreateElement without the copy of its argument.
  Element* OpenElement(std::string_view name);
  void DeleteElement(Element* element);

  // Declared before the nodes they hold, so that they outlive them.
  xml::NodePool elementPool{sizeof(Element), alignof(Element)};
  xml::NodePool attributePool{sizeof(Element::Attribute), alignof(Element::Attribute)};
  xml::TextArena texts;         // emptied when the document holds no element
  std::vector<Element*> Roots;  // owned
  std::map<std::string, std::string> translations;
  // Reader state; the text buffer is reused for every text of every file.
  std::string textBuffer;
  std::vector<Element*> stack;
  int lineCounter = 0;
  bool endedInside = false;
};
