#pragma once
// LibRaw's data stream with its two text reads written over get_char, for
// the streams of the camera RAW reader and of the camera-raw plug-in.
#include <libraw.h>

#include <cctype>
#include <cstdio>

class TIERawTextStream : public LibRaw_abstract_datastream {
public:
  char* gets(char* s, int size) override {
    if (size < 1) return nullptr;
    int n = 0;
    while (n < size - 1) {
      const int c = get_char();
      if (c < 0) break;
      s[n++] = char(c);
      if (c == '\n') break;
    }
    s[n] = '\0';
    return n ? s : nullptr;
  }
  int scanf_one(const char* format, void* value) override {
    int c = get_char();
    while (c >= 0 && std::isspace(c)) c = get_char();
    if (c < 0) return -1;
    char token[32];
    int n = 0;
    while (c >= 0 && !std::isspace(c) && n < int(sizeof token) - 1) {
      token[n++] = char(c);
      c = get_char();
    }
    token[n] = '\0';
    return std::sscanf(token, format, value);
  }
  void* make_jas_stream() override { return nullptr; }
};
