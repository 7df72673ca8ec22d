#pragma once
// What the program says through `signaler`, taken for one test.
#include <mutex>
#include <string>
#include <string_view>

#include "vartel/base/diagnostic.h"

namespace vartel::essais {

// Takes every diagnostics line while it lives, each ended by a line feed, then gives the lines
// back to where they went before.
class DiagnosticsEcoutes {
 public:
  DiagnosticsEcoutes()
      : avant_(rediriger_diagnostics([this](std::string_view ligne) {
          std::lock_guard garde(mutex_);
          texte_ += ligne;
          texte_ += '\n';
        })) {}
  ~DiagnosticsEcoutes() { rediriger_diagnostics(std::move(avant_)); }
  DiagnosticsEcoutes(const DiagnosticsEcoutes&) = delete;
  DiagnosticsEcoutes& operator=(const DiagnosticsEcoutes&) = delete;

  std::string str() const {
    std::lock_guard garde(mutex_);
    return texte_;
  }

 private:
  mutable std::mutex mutex_;
  std::string texte_;
  DestinationDiagnostics avant_;
};

}  // namespace vartel::essais
