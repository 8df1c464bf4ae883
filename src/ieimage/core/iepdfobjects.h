#pragma once
// A small write-only model of PDF 1.4 objects: each object writes its own
// syntax; a document object list numbers them (1-based, in the order they are
// added); the routines below write the header, the numbered objects, the
// cross-reference table and the trailer, and build the catalog, the page tree
// and the page dictionaries.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/stream.h"

class TIEPDFObject {
public:
  virtual ~TIEPDFObject() = default;
  // Records the stream's position as Offset, then writes the object's syntax.
  virtual void Write(TStream& stream) = 0;

  int32_t Number = 0;     // 0 until the object is added to a document list
  int64_t Offset = -1;    // where its "n 0 obj" line starts; -1 until written
  bool NotOwned = false;  // a container holding it does not free it
};

class TIEPDFRefObject : public TIEPDFObject {
public:
  TIEPDFRefObject(int32_t number, int32_t generation) : RefNumber(number), Generation(generation) {}
  void Write(TStream& stream) override;
  int32_t RefNumber, Generation;
};

class TIEPDFBooleanObject : public TIEPDFObject {
public:
  explicit TIEPDFBooleanObject(bool value) : Value(value) {}
  void Write(TStream& stream) override;
  bool Value;
};

class TIEPDFNumericObject : public TIEPDFObject {
public:
  explicit TIEPDFNumericObject(double value) : Value(value) {}
  void Write(TStream& stream) override;
  double Value;
};

// A literal string: its bytes escaped ("\(", "\)", "\\", "\b", "\t", "\n",
// "\f", "\r"), the others as they stand.
class TIEPDFStringObject : public TIEPDFObject {
public:
  explicit TIEPDFStringObject(std::string text) : Value(std::move(text)) {}
  void Write(TStream& stream) override;
  std::string Value;
};

// A name: bytes "!" to "~" as they stand, every other byte as "#XX".
class TIEPDFNameObject : public TIEPDFObject {
public:
  explicit TIEPDFNameObject(std::string name) : Value(std::move(name)) {}
  void Write(TStream& stream) override;
  std::string Value;
};

// Containers own their items unless an item's NotOwned flag is set.
class TIEPDFArrayObject : public TIEPDFObject {
public:
  ~TIEPDFArrayObject() override;
  void Write(TStream& stream) override;
  void Add(TIEPDFObject* item) { Items.push_back(item); }
  std::vector<TIEPDFObject*> Items;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
public:
  ~TIEPDFDictionaryObject() override;
  void Write(TStream& stream) override;
  void Add(const std::string& key, TIEPDFObject* value) { Entries.emplace_back(key, value); }
  void Insert(size_t index, const std::string& key, TIEPDFObject* value);
  // The entry's value, or nullptr.
  TIEPDFObject* Find(const std::string& key) const;
  // Replaces the value of an existing entry in its place (freeing the old
  // one), or adds the entry.
  void Replace(const std::string& key, TIEPDFObject* value);
  std::vector<std::pair<std::string, TIEPDFObject*>> Entries;  // keys written as stored
};

class TIEPDFStreamObject : public TIEPDFObject {
public:
  TIEPDFStreamObject();
  TIEPDFStreamObject(const uint8_t* data, int64_t length);
  explicit TIEPDFStreamObject(std::vector<uint8_t> data);
  // Sets Length to the data's size, then writes the dictionary and the data.
  void Write(TStream& stream) override;
  // Frees the data once written (Length keeps the written size).
  void ReleaseData() { std::vector<uint8_t>().swap(Data); }
  std::vector<uint8_t> Data;
  TIEPDFDictionaryObject Dictionary;
};

// Document object list: not owning; an object's number is its position + 1.
using TIEPDFObjectList = std::vector<TIEPDFObject*>;

void AddPDFObject(TIEPDFObjectList& list, TIEPDFObject* object);
// "%PDF-1.4" and the binary marker comment line ("%" and four bytes above 127).
void WritePDFHeader(TStream& stream);
// One numbered object: "n 0 obj", its syntax, "endobj"; Offset is the start of
// its first line.
void WritePDFObject(TStream& stream, TIEPDFObject& object);
// Every object of the list not written yet, in list order.
void WritePDFObjects(TStream& stream, const TIEPDFObjectList& list);
// The cross-reference table (20-byte entries, by object number) and the trailer.
void WritePDFXrefTrailer(TStream& stream, const TIEPDFObjectList& list, const TIEPDFObject& info);
std::string PDFPadLeft(const std::string& text, size_t length, char c);

// The catalog (object 1 of a new list).
TIEPDFDictionaryObject* PDFCreateCatalog(TIEPDFObjectList& list);
// A page: Type Page, Resources (when given), MediaBox, Contents; added to the
// list and to pages.
TIEPDFDictionaryObject* PDFCreatePage(TIEPDFObjectList& list, std::vector<TIEPDFDictionaryObject*>& pages,
                                      const TIEPDFObject* resources, int32_t contentNumber,
                                      TIEPDFArrayObject* mediaBox);
// The page tree root: added to the list first, then Type, Kids, Count; each page
// gets its Parent and the catalog (first object) its Pages.
TIEPDFDictionaryObject* PDFCreatePages(TIEPDFObjectList& list, const std::vector<TIEPDFDictionaryObject*>& pages);

// A text string for the information dictionary: ASCII as it stands; text with
// bytes above 127 (UTF-8, or single bytes where it is not valid UTF-8) as
// UTF-16BE with a byte-order mark.
std::string PDFTextString(const std::string& text);
