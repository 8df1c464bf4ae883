#include "iestreams.h"

void IEStreamWriteChecked(TStream& stream, bool& abortFlag, const void* block, int64_t length) {
  if (length <= 0) return;
  if (stream.Write(block, length) < length) abortFlag = true;
}

void IEWriteLine(TStream& stream, const std::string& text) {
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  static const char crlf[2] = {13, 10};
  stream.WriteBuffer(crlf, 2);
}
