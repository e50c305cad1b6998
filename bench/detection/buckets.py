"""Texts of the three length buckets cut from source units: short (< 20
characters), medium (20 to 60) and long (> 60)."""

import random

LONG_LIMIT = 240


def bucket(text):
    n = len(text)
    return "short" if n < 20 else ("medium" if n <= 60 else "long")


def prefix_upto(text, limit):
    """The longest prefix of whole words with fewer than limit + 1 characters."""
    if len(text) <= limit:
        return text
    cut = text.rfind(" ", 0, limit + 1)
    return text[:cut].rstrip() if cut > 0 else ""


def pieces(text):
    """The unit itself in its bucket, and shorter pieces of it in the others."""
    out = {bucket(text): text if len(text) <= LONG_LIMIT else prefix_upto(text, LONG_LIMIT)}
    if len(text) > 60:
        medium = prefix_upto(text, 60)
        if len(medium) >= 20:
            out.setdefault("medium", medium)
    if len(text) >= 20:
        short = prefix_upto(text, 19)
        if short and " " in short:
            out.setdefault("short", short)
    return {b: t for b, t in out.items() if t and bucket(t) == b}


def sample(rows, per_bucket, seed):
    """rows: (lang, text). Up to per_bucket[b] texts of each language per bucket."""
    by_key = {}
    for lang, text in rows:
        for b, piece in pieces(text).items():
            by_key.setdefault((lang, b), []).append(piece)
    chosen = []
    for (lang, b), texts in sorted(by_key.items()):
        texts = sorted(set(texts))
        random.Random(f"{seed}/{lang}/{b}").shuffle(texts)
        chosen += [(lang, b, t) for t in texts[:per_bucket[b]]]
    return chosen
