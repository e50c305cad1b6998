#!/usr/bin/env bash
# Makes the corpus from the installed sources (install-sources.sh), samples
# the evaluation file without any text seen in training, checks that, and
# trains the model on the training and tuning texts. The figures in
# bench/README.md are for this model on bench/detection/eval.tar.gz (eval.tsv,
# unpacked into build/bench/detection/).
#   tools/detector/rebuild-model.sh [model file, src/translate/detector_model.bin by default]
set -euo pipefail
cd "$(dirname "$0")/../.."
model=${1:-src/translate/detector_model.bin}
corpus=.cache/detection/corpus
cmake --build build --target detection_count_features detection_fingerprints
python3 tools/detector/make_corpus.py --udhr .cache/detection/udhr --out "$corpus"
python3 bench/detection/make_eval.py --corpus "$corpus" \
  --tool build/bench/detection_fingerprints --out "$corpus/eval-sample.tsv"
python3 bench/detection/check_overlap.py --corpus "$corpus" \
  --tool build/bench/detection_fingerprints --eval "$corpus/eval-sample.tsv"
mkdir -p "$corpus/pack"
cp "$corpus/eval-sample.tsv" "$corpus/pack/eval.tsv"
tar -C "$corpus/pack" -czf bench/detection/eval.tar.gz --owner=0 --group=0 --mtime=@0 eval.tsv
build/tools/detector/detection_count_features 16000 "$corpus/train.tsv" "$corpus/dev.tsv" \
  >"$corpus/counts.txt"
python3 tools/detector/train_model.py --counts "$corpus/counts.txt" --out "$model"
