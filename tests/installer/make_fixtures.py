#!/usr/bin/env python3
"""Zips made by independent tools for the installer's zip reader tests.

Writes OUT/src/ (the original files) and OUT/*.zip: Python's zipfile (deflated at
several levels, stored) and Info-ZIP's zip (normal, streamed to a pipe with data
descriptors, and forced Zip64). The tests compare every extracted byte with OUT/src.
"""
import os
import random
import shutil
import subprocess
import sys
import zipfile

out = sys.argv[1]
src = os.path.join(out, "src")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(src)

rng = random.Random(20261214)
words = ["stage", "pack", "rollback", "frame", "costume", "the", "a", "of", "zip", "\n"]
files = {
    "text.txt": " ".join(rng.choice(words) for _ in range(60000)).encode(),
    "random.bin": bytes(rng.getrandbits(8) for _ in range(150000)),
    "empty.txt": b"",
    "zeros.bin": bytes(300000),
    "sub/dir/nested.txt": b"nested file\n" * 1000,
    "mixed.bin": bytes(rng.choice(b"ab") for _ in range(80000)) + bytes(rng.getrandbits(8) for _ in range(5000)),
}
names = sorted(files)
for name, data in files.items():
    path = os.path.join(src, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

def python_zip(zip_name, compression, level):
    with zipfile.ZipFile(os.path.join(out, zip_name), "w", compression, compresslevel=level) as z:
        z.writestr(zipfile.ZipInfo("sub/"), b"")  # a folder entry
        for name in names:
            z.write(os.path.join(src, name), name)

python_zip("python-deflate-1.zip", zipfile.ZIP_DEFLATED, 1)
python_zip("python-deflate-6.zip", zipfile.ZIP_DEFLATED, 6)
python_zip("python-deflate-9.zip", zipfile.ZIP_DEFLATED, 9)
python_zip("python-stored.zip", zipfile.ZIP_STORED, None)

def infozip(zip_name, *options):
    subprocess.run(["zip", "-q", "-X", *options, os.path.join(out, zip_name), *names], cwd=src, check=True)

infozip("infozip-9.zip", "-9")
infozip("infozip-zip64.zip", "-fz")
# Written to a pipe, zip cannot seek back: sizes and CRCs follow the data in descriptors.
with open(os.path.join(out, "infozip-streamed.zip"), "wb") as f:
    zipper = subprocess.Popen(["zip", "-q", "-X", "-", *names], cwd=src, stdout=subprocess.PIPE)
    shutil.copyfileobj(zipper.stdout, f)
    if zipper.wait() != 0:
        sys.exit("zip failed")

with open(os.path.join(out, "names.txt"), "w") as f:
    f.write("\n".join(names) + "\n")
