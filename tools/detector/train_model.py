#!/usr/bin/env python3
"""Builds the detector's model from the feature counts of its training texts
and writes it as the binary file that src/translate links in.

  detection_count_features 16000 DIR/train.tsv DIR/dev.tsv > counts.txt
  train_model.py --counts counts.txt --out src/translate/detector_model.bin
"""

import argparse
import collections
import math
import re
import struct
import sys


# The 69 languages, in the order the model stores them.
LANGS = (
    "eng fra ces deu spa ita por nld pol rus ukr cmn jpn kor ara hin ben tur vie tha swe dan fin "
    "nob ell heb hun ron bul hrv slk slv srp lit lav est cat ind tgl afr pes urd tam mal kan guj "
    "mar pan mya khm kat hye nep sin amh aze uzb bel mkd tel ori jav yid epo lat tuk aka zul sna"
).split()
assert len(LANGS) == 69

# How much more often a user meets text in a language: widely written
# languages first. Only decides between languages the text fits equally well.
COMMON = set("eng fra deu spa ita por nld pol rus ukr cmn jpn kor ara tur ces swe".split())
RARE = set("tuk aka zul sna jav yid lat epo tgl".split())

SMOOTH = 0.02
QUANT = 12.0  # steps per nat
BUCKET_BITS = 16


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def read_rows(path):
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            lang, source, text = line.rstrip("\n").split("\t", 2)
            yield lang, source, unescape(text)


def read_counts(path):
    """Per language and main script: feature total, distinct features, texts
    and the most frequent features, as detection_count_features prints them."""
    counts = {}
    current = None
    with open(path) as handle:
        for line in handle:
            parts = line.split()
            if parts[0] == "L":
                lang, script = parts[1].split(":")
                current = {"total": int(parts[2]), "vocab": int(parts[3]),
                           "texts": sum(int(x) for x in parts[4:]), "top": []}
                counts.setdefault(lang, {})[int(script)] = current
            else:
                current["top"].append((int(parts[1]), int(parts[2])))
    return counts


def model_languages(counts):
    """(code, script) of each language of the model: a language written in two
    scripts (Serbian, Uzbek) is one for each, scored on its own texts in that
    script, so that neither half is diluted by the other. A script counts when
    a good share of the language's texts are written in it."""
    out = []
    for lang in LANGS:
        scripts = counts.get(lang, {})
        texts = sum(c["texts"] for s, c in scripts.items() if s) or 1
        for script in sorted(scripts):
            if script and scripts[script]["texts"] / texts >= 0.2:
                out.append((lang, script))
    return out


def train(counts, keep, smooth=SMOOTH, floor_rank=0.5):
    missing = [lang for lang in LANGS if lang not in counts]
    if missing:
        sys.exit("no training texts for " + " ".join(missing))
    languages = model_languages(counts)
    # One floor for every language: a language with few texts must not be
    # the one that minds unseen features least.
    denoms = sorted(counts[l][s]["total"] + smooth * counts[l][s]["vocab"] for l, s in languages)
    floor = math.log(smooth / denoms[min(len(denoms) - 1, int(len(denoms) * floor_rank))])
    model = []
    for lang, script in languages:
        c = counts[lang][script]
        denom = c["total"] + smooth * c["vocab"]
        model.append({
            "code": lang,
            "probs": {f: math.log((n + smooth) / denom) for f, n in c["top"][:keep]},
            "floor": floor,
            "mask": 1 << script,
        })
    return model


# Chosen on the tuning texts: Serbian's Latin half, transliterated from its
# Cyrillic texts, draws Croatian texts that only common words tell apart.
PRIOR_SHIFT = {"hrv": 0.4}


def prior(lang):
    base = 0.0 if lang in COMMON else (-1.0 if lang in RARE else -0.4)
    return base + PRIOR_SHIFT.get(lang, 0.0)


def quantize(logp):
    return min(255, int(round(-logp * QUANT)))


def write_model(model, path, params):
    """Layout (little-endian): "OLXD"; u32 languages, bucket bits, features,
    entries, steps per nat; f32 temperature, length exponent, prior weight;
    per language its code (3 bytes; a language in two scripts comes twice, once
    for each), floor (u8), script mask (u32) and prior (f32); u32 first feature of each bucket and one past the last; u32 first
    entry of each bucket and one past the last; per feature the low 16 bits of
    its hash (u16, ascending within its bucket, which the high 16 bits name);
    per feature its entry count (u8); per entry its language (u8) and cost (u8).
    """
    # A language alone in its scripts is told by its letters alone.
    entries = collections.defaultdict(list)
    for index, m in enumerate(model):
        if not any(o["mask"] & m["mask"] for o in model if o is not m):
            continue
        for f, logp in m["probs"].items():
            entries[f].append((index, quantize(logp)))
    buckets = 1 << BUCKET_BITS
    keys = sorted(entries)
    key_start = [0] * (buckets + 1)
    entry_start = [0] * (buckets + 1)
    for f in keys:
        key_start[(f >> 16) + 1] += 1
        entry_start[(f >> 16) + 1] += len(entries[f])
    for b in range(buckets):
        key_start[b + 1] += key_start[b]
        entry_start[b + 1] += entry_start[b]
    flat = [e for f in keys for e in sorted(entries[f])]
    with open(path, "wb") as out:
        out.write(b"OLXD")
        out.write(struct.pack("<IIIII", len(model), BUCKET_BITS, len(keys), len(flat), int(QUANT)))
        out.write(struct.pack("<fff", params["t"], params["g"], params["prior"]))
        for m in model:
            out.write(m["code"].encode())
            out.write(struct.pack("<BIf", quantize(m["floor"]), m["mask"], prior(m["code"])))
        out.write(struct.pack(f"<{buckets + 1}I", *key_start))
        out.write(struct.pack(f"<{buckets + 1}I", *entry_start))
        out.write(struct.pack(f"<{len(keys)}H", *[f & 0xFFFF for f in keys]))
        out.write(bytes(len(entries[f]) for f in keys))
        out.write(bytes(b for e in flat for b in e))
    print(f"{len(keys)} features, {len(flat)} entries", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", required=True, help="output of detection_count_features")
    parser.add_argument("--out", required=True)
    parser.add_argument("--keep", type=int, default=16000)
    parser.add_argument("--t", type=float, default=1.0)
    parser.add_argument("--g", type=float, default=0.72)
    parser.add_argument("--prior", type=float, default=1.0)
    parser.add_argument("--smooth", type=float, default=SMOOTH)
    parser.add_argument("--floor-rank", type=float, default=0.75,
                        help="which language's unseen-feature probability all take, by data size")
    args = parser.parse_args()
    params = {"t": args.t, "g": args.g, "prior": args.prior}
    model = train(read_counts(args.counts), args.keep, args.smooth, args.floor_rank)
    write_model(model, args.out, params)


if __name__ == "__main__":
    main()
