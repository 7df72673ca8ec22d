#pragma once
// A copy of the whole desktop (every monitor) as RGBA pixels.
#include <memory>

#include "vartel/base/image_rgba.h"
#include "vartel/resultat.h"

namespace vartel::plateforme {

class CaptureBureau {
 public:
  virtual ~CaptureBureau() = default;
  // Errors: "bureau sans dimensions", "bureau inaccessible",
  // "copie du bureau refusee : {system text}", "lecture du bureau incomplete ({} lignes)".
  virtual Resultat<ImageRgba> capturer() = 0;
};

// The root window through XGetImage; the display is opened at each capture.
std::unique_ptr<CaptureBureau> creer_capture_bureau();

}  // namespace vartel::plateforme
