"""The evaluation's overlap check against the training and tuning texts: a
text whose detector features equal a training text's (the same words in any
order), or whose word 4-grams are more than half found in the training texts,
counts as seen. The 4-grams are looked up among all training texts together,
which is stricter than against each one alone. Scripts written without spaces
count each letter as a word.
"""

import array
import bisect
import re
import subprocess

NO_SPACES = "\u0e00-\u0e7f\u1000-\u109f\u1780-\u17ff\u3040-\u30ff\u3400-\u9fff\uf900-\ufaff"
WORD = re.compile(f"[{NO_SPACES}]|[^\\W{NO_SPACES}]+")


def words(text):
    return WORD.findall(text.lower())


def four_grams(text):
    w = words(text)
    return [hash(" ".join(w[i:i + 4])) for i in range(len(w) - 3)]


def fingerprints(tool, paths):
    """The detector's feature fingerprint of each line of the files, in order."""
    result = subprocess.run([tool, *paths], check=True, capture_output=True, text=True)
    return result.stdout.split("\n")[:-1]


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def read_texts(path):
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            yield line.rstrip("\n").split("\t", 2)[2]


class TrainingTexts:
    def __init__(self, tool, paths):
        self.features = set(fingerprints(tool, paths)) - {"-"}
        grams = set()
        for path in paths:
            for text in read_texts(path):
                grams.update(four_grams(unescape(text)))
        self.grams = array.array("q", sorted(grams))

    def has(self, gram):
        at = bisect.bisect_left(self.grams, gram)
        return at < len(self.grams) and self.grams[at] == gram

    def share(self, text):
        """Share of the text's word 4-grams found in the training texts; 0 with none."""
        grams = four_grams(text)
        if not grams:
            return 0.0
        return sum(self.has(g) for g in grams) / len(grams)

    def seen(self, text, fingerprint):
        return fingerprint in self.features or self.share(text) > 0.5
