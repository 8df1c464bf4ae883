#include "ieimage/core/iepdfobjects.h"

#include <algorithm>
#include <cstring>

#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"

namespace {

void FreeOwned(TIEPDFObject* object) {
  if (object && !object->NotOwned) delete object;
}

}  // namespace

void TIEPDFRefObject::Write(TStream& stream) {
  Offset = stream.Position();
  IEWriteStr(stream, IEIntToStr(RefNumber) + " " + IEIntToStr(Generation) + " R");
}

void TIEPDFBooleanObject::Write(TStream& stream) {
  Offset = stream.Position();
  IEWriteStr(stream, Value ? "true" : "false");
}

void TIEPDFNumericObject::Write(TStream& stream) {
  Offset = stream.Position();
  IEWriteStr(stream, IEFloatToStr(Value));
}

void TIEPDFStringObject::Write(TStream& stream) {
  Offset = stream.Position();
  std::string s = "(";
  s.reserve(Value.size() + 2);
  for (const char c : Value) {
    switch (c) {
      case 8: s += "\\b"; break;
      case 9: s += "\\t"; break;
      case 10: s += "\\n"; break;
      case 12: s += "\\f"; break;
      case 13: s += "\\r"; break;
      case '(': s += "\\("; break;
      case ')': s += "\\)"; break;
      case '\\': s += "\\\\"; break;
      default: s += c;
    }
  }
  s += ')';
  IEWriteStr(stream, s);
}

void TIEPDFNameObject::Write(TStream& stream) {
  static const char kHex[] = "0123456789ABCDEF";
  Offset = stream.Position();
  std::string s = "/";
  for (const char c : Value) {
    const uint8_t b = static_cast<uint8_t>(c);
    // Delimiters and "#" would end or change the name: they are escaped too.
    if (b >= '!' && b <= '~' && !std::strchr("#()<>[]{}/%", c)) {
      s += c;
    } else {
      s += '#';
      s += kHex[b >> 4];
      s += kHex[b & 15];
    }
  }
  IEWriteStr(stream, s);
}

TIEPDFArrayObject::~TIEPDFArrayObject() {
  for (TIEPDFObject* item : Items) FreeOwned(item);
}

void TIEPDFArrayObject::Write(TStream& stream) {
  Offset = stream.Position();
  IEWriteStr(stream, "[");
  for (TIEPDFObject* item : Items) {
    const int64_t keep = item->Offset;
    item->Write(stream);
    item->Offset = keep;  // only numbered objects record where they stand
    IEWriteStr(stream, " ");
  }
  IEWriteStr(stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
  for (auto& entry : Entries) FreeOwned(entry.second);
}

void TIEPDFDictionaryObject::Insert(size_t index, const std::string& key, TIEPDFObject* value) {
  Entries.emplace(Entries.begin() + static_cast<std::ptrdiff_t>(std::min(index, Entries.size())), key, value);
}

TIEPDFObject* TIEPDFDictionaryObject::Find(const std::string& key) const {
  for (const auto& entry : Entries)
    if (entry.first == key) return entry.second;
  return nullptr;
}

void TIEPDFDictionaryObject::Replace(const std::string& key, TIEPDFObject* value) {
  for (auto& entry : Entries)
    if (entry.first == key) {
      FreeOwned(entry.second);
      entry.second = value;
      return;
    }
  Add(key, value);
}

void TIEPDFDictionaryObject::Write(TStream& stream) {
  Offset = stream.Position();
  IEWriteStr(stream, "<< ");
  for (auto& [key, value] : Entries) {
    IEWriteStr(stream, "/" + key + " ");
    const int64_t keep = value->Offset;
    value->Write(stream);
    value->Offset = keep;
    IEWriteStr(stream, "\n");
  }
  IEWriteStr(stream, ">>");
}

TIEPDFStreamObject::TIEPDFStreamObject() { Dictionary.Add("Length", new TIEPDFNumericObject(0)); }

TIEPDFStreamObject::TIEPDFStreamObject(const uint8_t* data, int64_t length) : TIEPDFStreamObject() {
  Data.assign(data, data + length);
}

TIEPDFStreamObject::TIEPDFStreamObject(std::vector<uint8_t> data) : TIEPDFStreamObject() { Data = std::move(data); }

void TIEPDFStreamObject::Write(TStream& stream) {
  Offset = stream.Position();
  Dictionary.Replace("Length", new TIEPDFNumericObject(static_cast<double>(Data.size())));
  Dictionary.Write(stream);
  Dictionary.Offset = -1;
  IEWriteStr(stream, "\nstream\n");
  stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  IEWriteStr(stream, "\nendstream");
}

void AddPDFObject(TIEPDFObjectList& list, TIEPDFObject* object) {
  list.push_back(object);
  object->Number = static_cast<int32_t>(list.size());
}

void WritePDFHeader(TStream& stream) {
  IEWriteLineLF(stream, "%PDF-1.4");
  IEWriteLineLF(stream, "%\xC8\xD2\xF0\xFE");
}

void WritePDFObject(TStream& stream, TIEPDFObject& object) {
  const int64_t start = stream.Position();
  IEWriteLineLF(stream, IEIntToStr(object.Number) + " 0 obj");
  object.Write(stream);
  IEWriteStr(stream, "\n");
  IEWriteLineLF(stream, "endobj");
  object.Offset = start;
}

void WritePDFObjects(TStream& stream, const TIEPDFObjectList& list) {
  for (TIEPDFObject* object : list)
    if (object->Offset < 0) WritePDFObject(stream, *object);
}

std::string PDFPadLeft(const std::string& text, size_t length, char c) {
  return text.size() >= length ? text : std::string(length - text.size(), c) + text;
}

void WritePDFXrefTrailer(TStream& stream, const TIEPDFObjectList& list, const TIEPDFObject& info) {
  const int64_t start = stream.Position();
  const std::string size = IEIntToStr(static_cast<int64_t>(list.size()) + 1);
  std::string text = "xref\n0 " + size + "\n0000000000 65535 f \n";
  for (const TIEPDFObject* object : list)
    text += PDFPadLeft(IEIntToStr(std::max<int64_t>(object->Offset, 0)), 10, '0') + " 00000 n \n";
  text += "trailer\n<< /Size " + size + "\n/Root 1 0 R\n/Info " + IEIntToStr(info.Number) + " 0 R\n>>\n";
  text += "startxref\n" + IEIntToStr(start) + "\n%%EOF\n";
  IEWriteStr(stream, text);
}

TIEPDFDictionaryObject* PDFCreateCatalog(TIEPDFObjectList& list) {
  auto* catalog = new TIEPDFDictionaryObject;
  catalog->Add("Type", new TIEPDFNameObject("Catalog"));
  AddPDFObject(list, catalog);
  return catalog;
}

TIEPDFDictionaryObject* PDFCreatePage(TIEPDFObjectList& list, std::vector<TIEPDFDictionaryObject*>& pages,
                                      const TIEPDFObject* resources, int32_t contentNumber,
                                      TIEPDFArrayObject* mediaBox) {
  auto* page = new TIEPDFDictionaryObject;
  page->Add("Type", new TIEPDFNameObject("Page"));
  if (resources) page->Add("Resources", new TIEPDFRefObject(resources->Number, 0));
  page->Add("MediaBox", mediaBox);
  page->Add("Contents", new TIEPDFRefObject(contentNumber, 0));
  AddPDFObject(list, page);
  pages.push_back(page);
  return page;
}

TIEPDFDictionaryObject* PDFCreatePages(TIEPDFObjectList& list, const std::vector<TIEPDFDictionaryObject*>& pages) {
  auto* root = new TIEPDFDictionaryObject;
  AddPDFObject(list, root);
  root->Add("Type", new TIEPDFNameObject("Pages"));
  auto* kids = new TIEPDFArrayObject;
  for (TIEPDFDictionaryObject* page : pages) {
    kids->Add(new TIEPDFRefObject(page->Number, 0));
    page->Add("Parent", new TIEPDFRefObject(root->Number, 0));
  }
  root->Add("Kids", kids);
  root->Add("Count", new TIEPDFNumericObject(static_cast<double>(pages.size())));
  if (!list.empty())
    if (auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(list.front()))
      catalog->Add("Pages", new TIEPDFRefObject(root->Number, 0));
  return root;
}

namespace {

// Code points of valid UTF-8, or nothing when the text is not valid UTF-8.
bool DecodeUTF8(const std::string& text, std::vector<uint32_t>& out) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    int extra;
    uint32_t cp;
    if (b < 0x80) { cp = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; extra = 3; }
    else return false;
    if (i + static_cast<size_t>(extra) >= text.size() && extra > 0) return false;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t c = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

std::string PDFTextString(const std::string& text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) > 127; })) return text;
  std::vector<uint32_t> points;
  if (!DecodeUTF8(text, points)) {
    points.clear();
    for (const char c : text) points.push_back(static_cast<uint8_t>(c));
  }
  std::string out = "\xFE\xFF";
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  };
  for (const uint32_t cp : points) {
    if (cp < 0x10000) {
      unit(cp);
    } else {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}
