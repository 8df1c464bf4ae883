#pragma once
// Little- and big-endian numbers in byte blocks, for every reader of file
// structures (the imaging library's codecs, the metafile and resource readers).
#include <cstdint>

// Little-endian numbers in byte blocks.
inline uint16_t IEGetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t IEGetLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t IEGetLEInt16(const uint8_t* p) { return static_cast<int16_t>(IEGetLE16(p)); }
inline int32_t IEGetLEInt32(const uint8_t* p) { return static_cast<int32_t>(IEGetLE32(p)); }
inline void IEPutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void IEPutLE32(uint8_t* p, uint32_t v) {
  IEPutLE16(p, v);
  IEPutLE16(p + 2, v >> 16);
}

// Big-endian numbers in byte blocks.
inline uint16_t IEGetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t IEGetBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline void IEPutBE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void IEPutBE32(uint8_t* p, uint32_t v) {
  IEPutBE16(p, v >> 16);
  IEPutBE16(p + 2, v);
}
