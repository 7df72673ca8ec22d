#pragma once
// The one reader of the process environment: every variable the program reads goes through
// here (apart from the program's own answers to the libraries, attente_passive.h). Read at
// each call, as the tests and a relaunch set them.
//   VARTEL_API_URL, VARTEL_ACCESS_CODE, VARTEL_CANAL, VARTEL_ADRESSE_DEPOT,
//   VARTEL_TRACE_CADRES, VARTEL_PROFIL_ONNX: the program's own;
//   HOME, XDG_*, PATH, DISPLAY, WAYLAND_DISPLAY, ONEDNN_MAX_CPU_ISA, DNNL_MAX_CPU_ISA:
//   the system's and the libraries'.
#include <optional>
#include <string>

namespace vartel {

// The variable's value, as set (empty included); none when it is not set.
std::optional<std::string> lire_environnement(const char* nom);

}  // namespace vartel
