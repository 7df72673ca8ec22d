#pragma once
// oneDNN side of a run: the engine, one stream and scratch memory per run.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <oneapi/dnnl/dnnl.hpp>

#include "graphe.h"

namespace vartel::onnx {

dnnl::engine& moteur_dnnl();

// The runner's tolerance between a kernel and the plain loops: max abs difference over the
// output's largest magnitude (at least 1).
constexpr double kEcartNoyaux = 1e-4;

// Whether oneDNN's AVX-512 kernels give the plain loops' results on this machine: checked
// once per process (sonde_isa.cpp), or now (`sonder_avx512`); true where it has none.
bool avx512_verifie();
bool sonder_avx512();
// The same for its Winograd convolutions (dense 3x3, stride 1), given the AVX-512 ones pass;
// `ecart_max` is the tolerance they are held to.
bool winograd_verifie();
bool sonder_winograd(double ecart_max = kEcartNoyaux);
// An implementation every choice of a kernel passes over when that check failed: AVX-512
// ones, and those on oneDNN's gemm (AVX-512 inside).
bool implementation_ecartee(std::string_view info, bool avx512_sur);
// The first implementation oneDNN offers for a descriptor that is not passed over. Called
// while the operation's descriptor lives: oneDNN's next choice reads it.
template <class PD>
PD verifiee(PD pd, bool avx512_sur = avx512_verifie()) {
  while (implementation_ecartee(pd.impl_info_str(), avx512_sur) && pd.next_impl()) {
  }
  return pd;
}

// The first implementation whose name starts with `prefixe` and is not passed over; none when
// oneDNN offers none. Called while the operation's descriptor lives, as `verifiee`.
template <class PD>
std::optional<PD> nommee(PD pd, std::string_view prefixe, bool avx512_sur = avx512_verifie()) {
  do {
    const std::string_view info = pd.impl_info_str();
    if (info.substr(0, prefixe.size()) == prefixe && !implementation_ecartee(info, avx512_sur)) return pd;
  } while (pd.next_impl());
  return std::nullopt;
}

// Consecutive linear post-ops merged into one, as every kernel applies them.
std::vector<PostOp> post_ops_reunies(const std::vector<PostOp>& post);
// A Somme among them: the output already holds the addend when the kernel runs.
bool ajoute_une_somme(const std::vector<PostOp>& post);

// A convolution's geometry: strides, dilations (counted from 0, as oneDNN does) and pads,
// auto_pad resolved against the inferred output; none when the attributes do not fit.
struct Geometrie {
  dnnl::memory::dims strides, dilations, pad_l, pad_r;
};
std::optional<Geometrie> geometrie(const Noeud& noeud, const Forme& in, const Forme& out,
                                   const dnnl::memory::dims& noyau, bool transpose);

// Whether a convolution with these weights ([M, C, kh, kw]) and geometry suits oneDNN's
// Winograd kernels, and whether it goes to them: only when their check passes, made then.
bool winograd_convient(const Tenseur& poids, std::int64_t groupes, const Geometrie& geo);
bool winograd_choisi(const Tenseur& poids, std::int64_t groupes, const Geometrie& geo,
                     bool (*verifie)() = winograd_verifie);

struct GrapheEnPreparation;

// A ConvTranspose whose kernel equals its stride (no overlap, no pad), one group, one image,
// with constant weights [C, M, kh, kw] (and bias): what a kernel needs of it; none otherwise.
struct DeconvSansRecouvrement {
  const Tenseur* poids = nullptr;
  const Tenseur* biais = nullptr;
  std::int64_t c = 0, m = 0, kh = 0, kw = 0, h = 0, w = 0;  // h, w: the input's
};
std::optional<DeconvSansRecouvrement> deconv_sans_recouvrement(const GrapheEnPreparation& graphe, const Noeud& noeud,
                                                               int sortie);

// Scratch memory a run's kernels use one after the other: oneDNN's scratchpad and the two
// buffers where a kernel turns its input and output to and from the primitive's layout.
struct TamponsNoyaux {
  std::vector<std::uint8_t> brouillon, entree, sortie;
};

// Scratch lies where the plan placed it in the run's memory (`prevoir`, before each
// kernel). Past what the kernel said it needs, buffers taken from the common reserve at the
// start of a run and given back at its end.
struct ContexteExecution {
  // Made at the first oneDNN kernel: a plan of our own kernels alone never opens oneDNN.
  dnnl::stream& flux() {
    if (!flux_) flux_.emplace(moteur_dnnl());
    return *flux_;
  }
  void attendre() {
    if (flux_) flux_->wait();
  }
  TamponsNoyaux tampons;
  ContexteExecution();
  ~ContexteExecution();
  ContexteExecution(const ContexteExecution&) = delete;
  ContexteExecution& operator=(const ContexteExecution&) = delete;

  static constexpr std::size_t aligner(std::size_t octets) { return (octets + 63) / 64 * 64; }
  // The three parts lie one after the other, each on a 64-byte boundary.
  static std::size_t octets(const BesoinsBrouillon& b) { return aligner(b.brouillon) + aligner(b.entree) + aligner(b.sortie); }
  void prevoir(float* place, const BesoinsBrouillon& besoins) {
    prevu_ = reinterpret_cast<std::uint8_t*>(place);
    besoins_ = besoins;
  }

  static std::uint8_t* au_moins(std::vector<std::uint8_t>& v, std::size_t taille) {
    if (v.size() < taille) v.resize(taille);
    return v.data();
  }
  std::uint8_t* brouillon_de(std::size_t taille) {
    return prevu_ && taille <= besoins_.brouillon ? prevu_ : au_moins(tampons.brouillon, taille);
  }
  std::uint8_t* entree_de(std::size_t taille) {
    return prevu_ && taille <= besoins_.entree ? prevu_ + aligner(besoins_.brouillon) : au_moins(tampons.entree, taille);
  }
  std::uint8_t* sortie_de(std::size_t taille) {
    return prevu_ && taille <= besoins_.sortie ? prevu_ + aligner(besoins_.brouillon) + aligner(besoins_.entree)
                                               : au_moins(tampons.sortie, taille);
  }

 private:
  std::optional<dnnl::stream> flux_;
  std::uint8_t* prevu_ = nullptr;
  BesoinsBrouillon besoins_;
};

}  // namespace vartel::onnx
