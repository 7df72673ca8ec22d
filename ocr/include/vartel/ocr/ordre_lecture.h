#pragma once
// Reading order: lines top to bottom, items left to right within a line.
#include <vector>

#include "vartel/ocr/moteur.h"

namespace vartel::ocr {

std::vector<TextItem> reading_order(std::vector<TextItem> items);

}  // namespace vartel::ocr
