#include "copie_installee.h"

namespace vartel::coquille {

std::optional<std::filesystem::path> copie_a_relancer() { return std::nullopt; }

}  // namespace vartel::coquille
