#pragma once
// The window's repaint handle, as the worker threads see it: asking wakes the window's
// event loop at once. Shared by copying the pointer.
#include <memory>

namespace vartel {

class Repeindre {
 public:
  virtual ~Repeindre() = default;
  virtual void demander() = 0;
};

using PoigneeRepeindre = std::shared_ptr<Repeindre>;

}  // namespace vartel
