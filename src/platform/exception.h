/*
 * Carries one message string from the throw to the handler, and builds a tree of error types over
 * it by macro, so that a handler can catch a single failure or a whole family through its base.
 */
#pragma once
// The one exception base of Morvane. Every error class of the library and the
// programs derives from it and carries a message.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  // The pointer holds only until the message is replaced or the object is destroyed.
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  void Message(std::string m) { FMessage = std::move(m); }

private:
  std::string FMessage;
};

// Each use supplies the closing semicolon; Base must itself be constructible from a std::string.
#define MORVANE_EXCEPTION(Name, Base)                       \
  class Name : public Base {                                \
  public:                                                   \
    explicit Name(std::string message) : Base(std::move(message)) {} \
  }

MORVANE_EXCEPTION(EStreamError, Exception);
MORVANE_EXCEPTION(EReadError, EStreamError);
MORVANE_EXCEPTION(EWriteError, EStreamError);
MORVANE_EXCEPTION(EFCreateError, EStreamError);
MORVANE_EXCEPTION(EFOpenError, EStreamError);
MORVANE_EXCEPTION(EListError, Exception);
MORVANE_EXCEPTION(EOutOfMemory, Exception);
MORVANE_EXCEPTION(EInvalidGraphic, Exception);
MORVANE_EXCEPTION(EInvalidGraphicOperation, Exception);
MORVANE_EXCEPTION(EConvertError, Exception);
