// Operators still to come: they fail cleanly until their loops land.
#include "commun.h"

namespace vartel::onnx::ops {

// Generates, for each operator name it is given, an inference and an execution function that
// compute nothing and return the same error for the node.
#define VARTEL_A_VENIR(nom)                                                                 \
  Resultat<Sorties> inferer_##nom(const Noeud& noeud, Infos, int) {                          \
    return erreur(noeud, "not available yet");                                              \
  }                                                                                         \
  Resultat<void> executer_##nom(const Noeud& noeud, Tenseurs, int, std::vector<Tenseur>&) { \
    return erreur(noeud, "not available yet");                                              \
  }

// Each use expands to two complete definitions, here inferer_conv and executer_conv, so it takes
// no semicolon.
VARTEL_A_VENIR(conv)
VARTEL_A_VENIR(conv_transpose)
VARTEL_A_VENIR(matmul)
VARTEL_A_VENIR(average_pool)
VARTEL_A_VENIR(global_average_pool)
VARTEL_A_VENIR(batch_normalization)
VARTEL_A_VENIR(softmax)
VARTEL_A_VENIR(reduce_mean)
VARTEL_A_VENIR(resize)

}  // namespace vartel::onnx::ops
