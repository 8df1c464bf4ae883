#pragma once
// Root of the objects that are passed as the sender of events.
#include <functional>

class TObject {
public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
// Progress in whole percent.
using TIEProgressEvent = std::function<void(TObject* sender, int percent)>;
