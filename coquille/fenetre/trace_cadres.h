#pragma once
// Opt-in trace of the frames for the benchmarks and the end-to-end tests: when
// VARTEL_TRACE_CADRES names a file, every frame appends one line with the monotonic clock
// (nanoseconds of steady_clock), the view, whether the window is shown, the size of the
// view's answer so far, whether a request still runs or an error is shown, and last the
// status line when one shows:
//   cadre 123456789 vue=corriger visible=1 octets=42 attente=0 erreur=0 statut=Remplace.
// Off (and free) when the variable is unset.
#include <optional>
#include <string>

#include "fenetre/etats.h"

namespace vartel::coquille {

// The part of the line after the clock.
std::string resume_cadre(const EtatEcran& ecran, bool visible);
void tracer_cadre(const EtatEcran& ecran, bool visible, const std::optional<std::string>& statut = std::nullopt);

}  // namespace vartel::coquille
