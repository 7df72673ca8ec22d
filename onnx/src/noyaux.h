#pragma once
// oneDNN side of a run: the engine, one stream and scratch memory per run.
#include <cstdint>
#include <vector>

#include <oneapi/dnnl/dnnl.hpp>

#include "graphe.h"

namespace vartel::onnx {

dnnl::engine& moteur_dnnl();

struct ContexteExecution {
  dnnl::stream flux{moteur_dnnl()};
  std::vector<std::uint8_t> brouillon;  // scratchpad, grown as kernels ask
  std::uint8_t* brouillon_de(std::size_t taille) {
    if (brouillon.size() < taille) brouillon.resize(taille);
    return brouillon.data();
  }
};

}  // namespace vartel::onnx
