#!/usr/bin/python3
"""Writes the training inputs for a profile-guided build into a folder: the repository's own
tracked files (source code and prose), and generated data of the kinds a compressor meets that
the repository lacks: a server log, word-level text, a table of binary records, runs and noise.
Everything is made from a fixed seed, so two builds train on the same bytes.
    scripts/pgo_training.py ROOT OUTDIR
"""
import os
import random
import subprocess
import sys

root, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
rng = random.Random(18)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


# The tracked files in name order, concatenated: about 1.5 MB of C++, shell and Markdown.
files = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                       capture_output=True).stdout.split(b"\0")
tree = bytearray()
for name in sorted(f for f in files if f):
    path = os.path.join(root, name.decode())
    if os.path.isfile(path) and not os.path.islink(path):
        with open(path, "rb") as f:
            tree += f.read()
write("tree", bytes(tree))

# Words of the repository's prose and code, in order, for text with a vocabulary.
sequence = [w for w in tree.decode("utf-8", "replace").split() if w.isalpha()]
words = sorted(set(sequence))

# A web server's log: repeated structure, changing numbers.
paths = ["/" + "/".join(rng.choice(words).lower() for _ in range(rng.randint(1, 4)))
         for _ in range(400)]
agents = ["client/%d.%d (%s)" % (rng.randint(1, 9), rng.randint(0, 20), rng.choice(words))
          for _ in range(30)]
log = []
t = 1_700_000_000
for _ in range(60_000):
    t += rng.randint(0, 3)
    log.append("10.%d.%d.%d - - [%d] \"%s %s HTTP/1.1\" %d %d \"%s\"\n" % (
        rng.randint(0, 3), rng.randint(0, 255), rng.randint(1, 254), t,
        rng.choice(["GET", "GET", "GET", "POST", "HEAD"]), rng.choice(paths),
        rng.choice([200, 200, 200, 304, 404, 500]), rng.randint(0, 60_000), rng.choice(agents)))
write("log", "".join(log).encode())

# Text from a chain of the repository's words: each word follows one that it follows there.
follow = {}
for a, b in zip(sequence, sequence[1:] + sequence[:1]):
    follow.setdefault(a, []).append(b)
text, w, line = [], sequence[0], 0
for _ in range(500_000):
    w = rng.choice(follow[w])
    text.append(w)
    line += len(w) + 1
    if line > 70:
        text.append("\n")
        line = 0
write("text", " ".join(text).encode())

# Binary records: little-endian counters, small enumerations and padding.
records = bytearray()
for i in range(150_000):
    records += (i * 7).to_bytes(4, "little") + rng.randint(0, 5).to_bytes(2, "little")
    records += rng.randint(0, 1 << 16).to_bytes(4, "little") + bytes(6)
write("records", bytes(records))

# Runs of bytes of random lengths, then noise, which no model predicts.
runs = bytearray()
while len(runs) < 1_000_000:
    runs += bytes([rng.randrange(256)]) * rng.randint(1, 300)
write("runs", bytes(runs))
write("noise", rng.randbytes(500_000))
