"""Messages of a program's language pack (an .xpi archive of Fluent, .properties
and .dtd files), as install-sources.sh unpacks them under
.cache/detection/langpacks/. No message catalogue (.mo) is among them.

messages(xpi) yields (key, text): the key names the message independently of
the pack's language (its file with the locale left out, and its id), so the
same message in two languages, or in two programs, has the same key.
"""

import glob
import os
import re
import zipfile

ROOT = ".cache/detection/langpacks"

# Attributes that hold no words: access keys, sizes, styles, shortcuts.
SKIP_ATTRIBUTES = re.compile(r"accesskey|key$|style|width|height|size|commandkey|modifiers|ms$")
MESSAGE = re.compile(r"^(-?[A-Za-z][\w-]*)\s*=\s?(.*)$")
ATTRIBUTE = re.compile(r"^\s+\.([\w-]+)\s*=\s?(.*)$")
VARIANT = re.compile(r"^\s*\*?\[[^\]]+\]\s*")
SELECTOR = re.compile(r"\{[^{}]*->\s*$")
DTD_ENTITY = re.compile(r'<!ENTITY\s+([\w.-]+)\s+"([^"]*)"\s*>', re.S)


def pack_path(program, code):
    """The pack of a program ("firefox-esr" or "thunderbird") for a language pack code."""
    pattern = f"{ROOT}/usr/lib/{program}/**/langpack-*@*.xpi"
    for path in glob.glob(pattern, recursive=True):
        if os.path.basename(path).split("@")[0].lower() == "langpack-" + code:
            return path
    return None


def drop_placeables(text):
    """Fluent placeables ({ $name }, { -brand }) and selectors hold no words."""
    previous = None
    while previous != text:
        previous = text
        text = re.sub(r"\{[^{}]*\}", " ", text)
    return text


def fluent_messages(source):
    key = None
    lines = []
    # Inside a selector ({ $n -> [one] ... *[other] ... }) only the first
    # variant is kept, so that a message reads as one text.
    variants = 0

    def finish():
        if key is not None and lines:
            text = " ".join(line for line in lines if line)
            yield key, drop_placeables(text)

    for line in source.splitlines():
        if not line.strip() or line.startswith("#"):
            yield from finish()
            key, lines = None, []
            continue
        match = MESSAGE.match(line)
        if match:
            yield from finish()
            key, lines, variants = match.group(1), [SELECTOR.sub(" ", match.group(2)).strip()], 0
            if key.startswith("-"):
                key = None
            continue
        match = ATTRIBUTE.match(line)
        if match:
            message = key.split(".")[0] if key else None
            yield from finish()
            key, lines = None, []
            if message and not SKIP_ATTRIBUTES.search(match.group(1)):
                key = message + "." + match.group(1)
                lines, variants = [SELECTOR.sub(" ", match.group(2)).strip()], 0
            continue
        if key is not None:
            if VARIANT.match(line):
                variants += 1
                line = VARIANT.sub("", line)
            if line.strip().startswith("}"):
                variants = 0
                line = line.strip()[1:]
            if variants <= 1:
                lines.append(SELECTOR.sub(" ", line).strip())
    yield from finish()


def properties_messages(source):
    for line in source.splitlines():
        line = line.strip()
        if not line or line.startswith(("#", "!")) or "=" not in line:
            continue
        key, value = line.split("=", 1)
        if SKIP_ATTRIBUTES.search(key.strip().lower()):
            continue
        value = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), value)
        yield key.strip(), value.replace("\\n", " ").strip()


def dtd_messages(source):
    for key, value in DTD_ENTITY.findall(source):
        if not SKIP_ATTRIBUTES.search(key.lower()):
            yield key, value


def messages(xpi):
    with zipfile.ZipFile(xpi) as archive:
        code = os.path.basename(xpi).split("@")[0].removeprefix("langpack-")
        for name in sorted(archive.namelist()):
            if name.endswith(".ftl"):
                read = fluent_messages
            elif name.endswith(".properties"):
                read = properties_messages
            elif name.endswith(".dtd"):
                read = dtd_messages
            else:
                continue
            try:
                source = archive.read(name).decode("utf-8")
            except UnicodeDecodeError:
                continue
            where = "/".join("*" if part == code else part for part in name.split("/"))
            for key, text in read(source):
                text = re.sub(r"\s+", " ", text).strip()
                if text:
                    yield where + "#" + key, text
