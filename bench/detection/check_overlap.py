#!/usr/bin/env python3
"""The overlap check of the committed evaluation texts against the training
and tuning texts (overlap.py): per length bucket the texts whose detector
features equal a training text's, those with more than half of their word
4-grams in the training texts, and the largest and mean share. Exits 1 when
any text was seen.

  check_overlap.py --corpus DIR --tool build/bench/detection_fingerprints --eval eval.tsv
"""

import argparse
import collections
import sys

import overlap


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--tool", required=True, help="detection_fingerprints")
    parser.add_argument("--eval", required=True)
    args = parser.parse_args()
    training = overlap.TrainingTexts(args.tool, [args.corpus + "/train.tsv",
                                                 args.corpus + "/dev.tsv"])
    rows = [line.rstrip("\n").split("\t", 2) for line in open(args.eval, encoding="utf-8")]
    prints = overlap.fingerprints(args.tool, [args.eval])
    stats = collections.defaultdict(lambda: {"texts": 0, "equal": 0, "over": 0, "with": 0,
                                             "max": 0.0, "sum": 0.0})
    for (lang, bucket, text), fingerprint in zip(rows, prints):
        text = overlap.unescape(text)
        share = training.share(text)
        s = stats[bucket]
        s["texts"] += 1
        s["equal"] += fingerprint in training.features
        s["over"] += share > 0.5
        s["with"] += bool(overlap.four_grams(text))
        s["max"] = max(s["max"], share)
        s["sum"] += share
    print("| bucket | texts | features equal to a training text's | texts with word 4-grams "
          "| more than half of them in training | largest share | mean share |")
    print("|---|---|---|---|---|---|---|")
    seen = 0
    for bucket in ("short", "medium", "long"):
        s = stats[bucket]
        seen += s["equal"] + s["over"]
        print(f"| {bucket} | {s['texts']} | {s['equal']} | {s['with']} | {s['over']} "
              f"| {s['max']:.2f} | {s['sum'] / max(1, s['with']):.3f} |")
    sys.exit(1 if seen else 0)


if __name__ == "__main__":
    main()
