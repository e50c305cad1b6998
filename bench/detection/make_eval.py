#!/usr/bin/env python3
"""Samples the committed evaluation file from the corpus' evaluation texts:
per language up to 150 short, 100 medium and 60 long texts, none of them seen
in training or tuning (overlap.py). Long texts come first from the sources
that training never saw (the declaration, the mail program's messages).
Prints how many candidates the overlap check took out.

  make_eval.py --corpus DIR --tool build/bench/detection_fingerprints --out DIR/eval.tsv
"""

import argparse
import collections
import os
import random
import sys

import buckets
import overlap

# The corpus' rows are read as the model's training reads them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/detector"))
import train_model  # noqa: E402

PER_BUCKET = {"short": 150, "medium": 100, "long": 60}
UNSEEN_SOURCES = ("udhr", "mail")


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--tool", required=True, help="detection_fingerprints")
    parser.add_argument("--out", required=True)
    parser.add_argument("--side", default="eval",
                        help="eval, or dev to sample tuning texts unseen in training")
    args = parser.parse_args()
    against = ["train"] if args.side == "dev" else ["train", "dev"]

    candidates = {}
    for lang, source, text in train_model.read_rows(f"{args.corpus}/{args.side}.tsv"):
        for b, piece in buckets.pieces(text).items():
            candidates.setdefault((lang, b, piece), source)
    listed = os.path.join(args.corpus, args.side + "-candidates.tsv")
    keys = sorted(candidates)
    with open(listed, "w", encoding="utf-8") as out:
        for lang, b, text in keys:
            out.write(f"{lang}\t{b}\t{escape(text)}\n")
    training = overlap.TrainingTexts(args.tool, [f"{args.corpus}/{side}.tsv" for side in against])
    prints = overlap.fingerprints(args.tool, [listed])

    pools = collections.defaultdict(list)
    removed = collections.Counter()
    for (lang, b, text), fingerprint in zip(keys, prints):
        if fingerprint == "-":
            continue
        if training.seen(text, fingerprint):
            removed[b] += 1
            continue
        pools[lang, b].append((candidates[lang, b, text], text))
    for b in PER_BUCKET:
        total = removed[b] + sum(len(v) for (_, k), v in pools.items() if k == b)
        print(f"{b}: {total} candidates, {removed[b]} seen in training taken out")

    chosen = []
    for (lang, b), pool in sorted(pools.items()):
        random.Random(f"{args.side}/{lang}/{b}").shuffle(pool)
        if b == "long":
            pool.sort(key=lambda entry: entry[0] not in UNSEEN_SOURCES)
        chosen += [(lang, b, source, text) for source, text in pool[:PER_BUCKET[b]]]
    by_source = collections.Counter((b, source) for _, b, source, _ in chosen)
    print("sampled:", dict(sorted(by_source.items())))
    with open(args.out, "w", encoding="utf-8") as out:
        for lang, b, _, text in chosen:
            out.write(f"{lang}\t{b}\t{escape(text)}\n")


if __name__ == "__main__":
    main()
