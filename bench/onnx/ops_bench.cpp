// Times the plain operator loops on activations of the detection model's size (1x96x240x240)
// and on recognition-sized sequences. Outputs are kept between runs, as a plan keeps them.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "operateurs.h"

using namespace vartel::onnx;

namespace {

// Values cycle through 17 steps from -0.8 to 0.8 (k = 0 gives -0.8, k = 16 gives 0.8), so
// activations meet both signs and every run sees the same input.
Tenseur reel(Forme forme) {
  Tenseur t;
  t.forme = std::move(forme);
  // Reads t.forme because forme has already been moved from.
  t.f.resize(static_cast<std::size_t>(produit(t.forme)));
  for (std::size_t k = 0; k < t.f.size(); ++k) t.f[k] = static_cast<float>(k % 17) * 0.1f - 0.8f;
  return t;
}

Tenseur entier(std::vector<std::int64_t> v) {
  Tenseur t;
  t.type = TypeElement::I64;
  // The length is taken before v is moved away: {10} gives shape {1}.
  t.forme = {static_cast<std::int64_t>(v.size())};
  t.i = std::move(v);
  return t;
}

Noeud noeud(std::string op, std::map<std::string, ValeurAttribut> attributs = {}) {
  Noeud n;
  n.op = std::move(op);
  n.attributs = std::move(attributs);
  n.sorties = {"y"};
  return n;
}

// The first, untimed run reports an unsupported or failing node and leaves sorties allocated for
// the timed ones. Those repeat the same call, so their results are ignored. The figure printed is
// the mean of the 10 runs, not a median. A null entry in entrees stands for an omitted optional
// input.
void mesurer(const char* titre, const Noeud& n, std::vector<const Tenseur*> entrees, int opset = 13) {
  std::vector<Tenseur> sorties;
  if (auto r = executer_reference_dans(n, entrees, opset, sorties); !r) {
    std::printf("%-34s failed: %s\n", titre, r.erreur().c_str());
    return;
  }
  constexpr int kTours = 10;
  const auto debut = std::chrono::steady_clock::now();
  for (int k = 0; k < kTours; ++k) (void)executer_reference_dans(n, entrees, opset, sorties);
  const std::chrono::duration<double, std::milli> duree = std::chrono::steady_clock::now() - debut;
  std::printf("%-34s %9.2f ms\n", titre, duree.count() / kTours);
}

}  // namespace

int main() {
  using Ints = std::vector<std::int64_t>;
  const Tenseur carte = reel({1, 96, 240, 240}), autre = reel({1, 96, 240, 240});
  const Tenseur canal = reel({1, 96, 1, 1}), scalaire = reel({});
  // One scale per dimension of N, C, H, W: 120x120 becomes 240x240, the size of carte.
  const Tenseur moitie = reel({1, 96, 120, 120}), deux = [] {
    Tenseur t = reel({4});
    t.f = {1, 1, 2, 2};
    return t;
  }();
  // BatchNormalization takes this as scale, bias, mean and variance. The values of reel would give
  // negative variances, hence a square root of negative numbers.
  Tenseur unite = reel({96});
  for (auto& v : unite.f) v = 1.0f;

  mesurer("Add, same shapes", noeud("Add"), {&carte, &autre});
  mesurer("Mul, per channel", noeud("Mul"), {&carte, &canal});
  mesurer("Div, by a scalar", noeud("Div"), {&carte, &scalaire});
  mesurer("Relu", noeud("Relu"), {&carte});
  mesurer("Sigmoid", noeud("Sigmoid"), {&carte});
  mesurer("HardSigmoid", noeud("HardSigmoid"), {&carte});
  // The lower bound is -0.8, already the smallest input value, and the upper one is omitted, so
  // the values pass through unchanged.
  mesurer("Clip", noeud("Clip"), {&carte, &scalaire, nullptr});
  mesurer("BatchNormalization", noeud("BatchNormalization"), {&carte, &unite, &unite, &unite, &unite});
  mesurer("GlobalAveragePool", noeud("GlobalAveragePool"), {&carte});
  mesurer("AveragePool 2x2 stride 2", noeud("AveragePool", {{"kernel_shape", Ints{2, 2}}, {"strides", Ints{2, 2}}}),
          {&carte}, 11);
  mesurer("Resize nearest x2 (asymmetric)",
          noeud("Resize", {{"coordinate_transformation_mode", std::string("asymmetric")},
                           {"nearest_mode", std::string("floor")}}),
          {&moitie, nullptr, &deux}, 11);
  mesurer("Resize linear x2", noeud("Resize", {{"mode", std::string("linear")}}), {&moitie, nullptr, &deux});
  mesurer("Concat of two on channels", noeud("Concat", {{"axis", std::int64_t{1}}}), {&carte, &autre});
  mesurer("Transpose to channels last", noeud("Transpose", {{"perm", Ints{0, 2, 3, 1}}}), {&carte});
  // Keeps columns 10 to 199 of axis 3, 190 of the 240.
  const Tenseur debuts = entier({10}), fins = entier({200}), axes = entier({3});
  mesurer("Slice of the width", noeud("Slice"), {&carte, &debuts, &fins, &axes});

  const Tenseur sequence = reel({1, 1000, 120}), poids = reel({120, 360}), logits = reel({1, 80, 6625});
  mesurer("ReduceMean of a 1000x120 sequence", noeud("ReduceMean", {{"axes", Ints{-1}}}), {&sequence});
  // Gives 1x1000x360, at 1000 x 120 x 360 = 43.2 million multiply-adds.
  mesurer("MatMul 1000x120 by 120x360", noeud("MatMul"), {&sequence, &poids});
  mesurer("Softmax of 80x6625 logits", noeud("Softmax", {{"axis", std::int64_t{2}}}), {&logits});

  // Convolution weights are output channels, input channels per group, then kernel sides; wd
  // therefore has 1 in second place and needs group 32.
  const Tenseur x = reel({1, 32, 120, 120}), w = reel({32, 32, 3, 3}), wd = reel({32, 1, 3, 3}),
                wt = reel({32, 32, 2, 2});
  mesurer("Conv 32 to 32, 3x3, 120x120", noeud("Conv", {{"pads", Ints{1, 1, 1, 1}}}), {&x, &w}, 11);
  mesurer("Conv depthwise 3x3, 120x120", noeud("Conv", {{"pads", Ints{1, 1, 1, 1}}, {"group", std::int64_t{32}}}),
          {&x, &wd}, 11);
  // The output is 240x240: (120 - 1) x 2 + 2.
  mesurer("ConvTranspose 2x2 stride 2, 120x120", noeud("ConvTranspose", {{"strides", Ints{2, 2}}}), {&x, &wt}, 11);
  return 0;
}
