#!/usr/bin/env bash
# Makes the corpus from the installed sources, samples the evaluation file and
# trains the model on the training and tuning texts (build/ must hold
# detection_count_features). The figures in bench/README.md are for this
# model on bench/detection/eval.tar.gz (eval.tsv, unpacked into build/bench/detection/).
set -euo pipefail
cd "$(dirname "$0")/../.."
corpus=.cache/detection/corpus
python3 bench/detection/make_corpus.py --udhr .cache/detection/udhr --out "$corpus"
python3 bench/detection/make_eval.py --corpus "$corpus" --out "$corpus/eval.tsv"
tar -C "$corpus" -czf bench/detection/eval.tar.gz --owner=0 --group=0 --mtime=@0 eval.tsv
cmake --build build --target detection_count_features
build/bench/detection_count_features 16000 "$corpus/train.tsv" "$corpus/dev.tsv" \
  >"$corpus/counts.txt"
python3 bench/detection/train_model.py --counts "$corpus/counts.txt" \
  --out src/translate/detector_model.bin
