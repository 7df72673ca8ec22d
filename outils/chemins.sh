# Sourced by the build scripts: where the OCR models are cached, outside the source tree.
VARTEL_CACHE_MODELES="${VARTEL_CACHE_MODELES:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/vartel/modeles}"
export VARTEL_CACHE_MODELES
