#!/usr/bin/env python3
"""Samples the committed evaluation file from the corpus' evaluation texts:
per language up to 150 short, 100 medium and 60 long texts.

  make_eval.py --corpus DIR --out DIR/eval.tsv
"""

import argparse

import buckets
import train_model


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--side", default="eval", help="eval, or dev for tuning")
    args = parser.parse_args()
    rows = [(lang, text) for lang, _, text in train_model.read_rows(args.corpus + "/" + args.side + ".tsv")]
    chosen = buckets.sample(rows, {"short": 150, "medium": 100, "long": 60}, args.side)
    with open(args.out, "w", encoding="utf-8") as out:
        for lang, b, text in chosen:
            escaped = text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            out.write(f"{lang}\t{b}\t{escaped}\n")


if __name__ == "__main__":
    main()
