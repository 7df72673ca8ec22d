/*
 * Rasterises the draw lists in order over a plain background, each triangle blended onto what is
 * already there, then writes the result as a PNG. The constructor copies the font atlas, so it
 * needs a current ImGui context whose fonts are loaded. ecrire_png works in floats from 0 to 1 and
 * converts to bytes only at the end, while triangle does the clipping, texturing and blending.
 */
#pragma once
// Draws a frame's ImGui draw data into an RGBA image on the CPU (triangles, font texture,
// clipping), so headless screen tests can leave a PNG to look at.
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vartel::essais {

class RenduLogiciel {
 public:
  // Takes the font atlas as the only texture.
  RenduLogiciel() {
    unsigned char* pixels = nullptr;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &tl_, &th_);
    texture_.assign(pixels, pixels + static_cast<size_t>(tl_) * th_ * 4);
  }

  bool ecrire_png(const ImDrawData* d, const std::string& chemin, ImVec4 fond) {
    const int l = static_cast<int>(d->DisplaySize.x), h = static_cast<int>(d->DisplaySize.y);
    std::vector<float> image(static_cast<size_t>(l) * h * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
      // The background's own alpha is ignored: the image starts opaque, and blending never touches
      // that channel.
      image[i] = fond.x, image[i + 1] = fond.y, image[i + 2] = fond.z, image[i + 3] = 1;
    }
    for (int n = 0; n < d->CmdListsCount; ++n) {
      const ImDrawList* liste = d->CmdLists[n];
      for (const ImDrawCmd& cmd : liste->CmdBuffer) {
        // A callback command carries a function to call, not triangles to draw.
        if (cmd.UserCallback != nullptr) continue;
        for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
          // Indices count from the command's own VtxOffset, so both offsets must be applied.
          const ImDrawIdx* idx = liste->IdxBuffer.Data + cmd.IdxOffset + i;
          triangle(liste->VtxBuffer.Data + cmd.VtxOffset, idx, cmd.ClipRect, image, l, h);
        }
      }
    }
    std::vector<unsigned char> octets(image.size());
    for (size_t i = 0; i < image.size(); ++i)
      octets[i] = static_cast<unsigned char>(std::clamp(image[i], 0.f, 1.f) * 255.f + 0.5f);
    return stbi_write_png(chemin.c_str(), l, h, 4, octets.data(), l * 4) != 0;
  }

 private:
  void triangle(const ImDrawVert* v, const ImDrawIdx* idx, ImVec4 clip, std::vector<float>& image, int l, int h) {
    const ImDrawVert &a = v[idx[0]], &b = v[idx[1]], &c = v[idx[2]];
    // Twice the signed area; its sign follows the winding. A near-zero one is dropped, as the
    // weights divide by it.
    const float aire = (b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (b.pos.y - a.pos.y) * (c.pos.x - a.pos.x);
    if (std::fabs(aire) < 1e-6f) return;
    // The triangle's box, cut to the image and the clip rectangle, whose right and bottom edges
    // are excluded: a clip from 10 to 20 keeps pixels 10 to 19.
    const int x0 = std::max({0, static_cast<int>(std::floor(std::min({a.pos.x, b.pos.x, c.pos.x}))), static_cast<int>(clip.x)});
    const int x1 = std::min({l - 1, static_cast<int>(std::ceil(std::max({a.pos.x, b.pos.x, c.pos.x}))), static_cast<int>(clip.z) - 1});
    const int y0 = std::max({0, static_cast<int>(std::floor(std::min({a.pos.y, b.pos.y, c.pos.y}))), static_cast<int>(clip.y)});
    const int y1 = std::min({h - 1, static_cast<int>(std::ceil(std::max({a.pos.y, b.pos.y, c.pos.y}))), static_cast<int>(clip.w) - 1});
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        // Dividing by the signed area makes the weights positive inside for either winding. For
        // (0,0), (4,0), (0,4) the area is 16, and pixel (1,1), sampled at 1.5, gets 0.25, 0.375
        // and 0.375.
        const float w0 = ((b.pos.x - px) * (c.pos.y - py) - (b.pos.y - py) * (c.pos.x - px)) / aire;
        const float w1 = ((c.pos.x - px) * (a.pos.y - py) - (c.pos.y - py) * (a.pos.x - px)) / aire;
        const float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const float u = w0 * a.uv.x + w1 * b.uv.x + w2 * c.uv.x, t = w0 * a.uv.y + w1 * b.uv.y + w2 * c.uv.y;
        // Nearest texel; the clamp keeps u = 1, which would give tl_, on the last column.
        const int tx = std::clamp(static_cast<int>(u * tl_), 0, tl_ - 1), ty = std::clamp(static_cast<int>(t * th_), 0, th_ - 1);
        const unsigned char* texel = &texture_[(static_cast<size_t>(ty) * tl_ + tx) * 4];
        float couleur[4];
        for (int k = 0; k < 4; ++k) {
          const float ca = ((a.col >> (8 * k)) & 0xff) / 255.f, cb = ((b.col >> (8 * k)) & 0xff) / 255.f,
                      cc = ((c.col >> (8 * k)) & 0xff) / 255.f;
          couleur[k] = (w0 * ca + w1 * cb + w2 * cc) * texel[k] / 255.f;
        }
        float* p = &image[(static_cast<size_t>(y) * l + x) * 4];
        // Usual "over" blending: black at alpha 0.25 on white leaves 0.75.
        for (int k = 0; k < 3; ++k) p[k] = p[k] * (1 - couleur[3]) + couleur[k] * couleur[3];
      }
  }

  std::vector<unsigned char> texture_;
  int tl_ = 0, th_ = 0;
};

}  // namespace vartel::essais
