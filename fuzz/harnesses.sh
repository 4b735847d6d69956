# The harnesses and how each is run, shared by fuzz/run and fuzz/coverage (sourced).
# harness_settings NAME sets: seeds (seed folders under $build/seeds), max_len and flags (extra
# libFuzzer flags); it fails for an unknown name.
FUZZ_HARNESSES=(decode6 decode8 roundtrip6 roundtrip8
  diff_encode6 diff_encode8 diff_decode6 diff_decode8
  deep6 deep8 diff_deep6 diff_deep8 diff_sized6 diff_sized8 api incremental)

harness_settings() {
  flags=()
  case "$1" in
    decode6 | diff_decode6) seeds=(packed6); max_len=262144 ;;
    decode8 | diff_decode8) seeds=(packed8); max_len=262144 ;;
    roundtrip6 | roundtrip8) seeds=(plain); max_len=32768 ;;
    diff_encode6 | diff_encode8) seeds=(plain); max_len=16384 ;;
    # -len_control=0: the fuzzed part after the prefix may be long from the start, instead of
    # under a length limit that grows from a few bytes.
    deep6 | diff_deep6) seeds=(deep6); max_len=65536; flags=(-len_control=0) ;;
    deep8 | diff_deep8) seeds=(deep8); max_len=1048576; flags=(-len_control=0) ;;
    # Inputs of megabytes take the plain encoders 10 s and more: not slow, for this harness.
    diff_sized6 | diff_sized8) seeds=(sized); max_len=256; flags=(-report_slow_units=120) ;;
    api) seeds=(api); max_len=65536; flags=(-len_control=0) ;;
    incremental) seeds=(incremental); max_len=65536 ;;
    *) return 1 ;;
  esac
}

# make_seeds TOOL OUTDIR: the seed corpora, from the repo's own sample and, when they are there,
# the shared sample files (VORNIC_CORPUS_DIR, default ../shared/corpus).
make_seeds() {
  local root sources f corpus_dir
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  corpus_dir=${VORNIC_CORPUS_DIR:-$root/../shared/corpus}
  sources=("$root"/samples/*)
  if [ -d "$corpus_dir" ]; then
    for f in "$corpus_dir"/*; do
      case "$f" in *SHA256SUMS) ;; *) sources+=("$f") ;; esac
    done
  fi
  "$1" "$2" "${sources[@]}" >/dev/null
}
