"""Serbian and Uzbek are written in two scripts, and the packs translate into
one of them: the other script's training text is the same text transliterated
(Serbian Cyrillic to Latin is one to one; Uzbek Latin to Cyrillic follows the
standard letter pairs)."""

import re

SERBIAN = dict(zip(
    "абвгдђежзијклљмнњопрстћуфхцчџш",
    "a b v g d đ e ž z i j k l lj m n nj o p r s t ć u f h c č dž š".split()))


def serbian_to_latin(text):
    out = []
    for ch in text:
        low = ch.lower()
        if low in SERBIAN:
            latin = SERBIAN[low]
            out.append(latin if ch == low else latin[0].upper() + latin[1:])
        else:
            out.append(ch)
    return "".join(out)


UZBEK_PAIRS = [
    ("o'", "ў"), ("oʻ", "ў"), ("o‘", "ў"), ("g'", "ғ"), ("gʻ", "ғ"), ("g‘", "ғ"),
    ("sh", "ш"), ("ch", "ч"), ("yo", "ё"), ("yu", "ю"), ("ya", "я"),
]
UZBEK_LETTERS = dict(zip(
    "abdefghijklmnopqrstuvxyz",
    "абдефгҳижклмнопқрстувхйз"))


def uzbek_to_cyrillic(text):
    out = []
    for word in re.split(r"(\W+)", text):
        low = word.lower()
        upper = word[:1].isupper()
        piece = ""
        i = 0
        while i < len(low):
            for latin, cyrillic in UZBEK_PAIRS:
                if low.startswith(latin, i):
                    piece += cyrillic
                    i += len(latin)
                    break
            else:
                ch = low[i]
                if ch == "e" and i == 0:
                    piece += "э"
                elif ch in "'ʼ’":
                    piece += "ъ"
                else:
                    piece += UZBEK_LETTERS.get(ch, ch)
                i += 1
        out.append(piece[:1].upper() + piece[1:] if upper else piece)
    return "".join(out)
