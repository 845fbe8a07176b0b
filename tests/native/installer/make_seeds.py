#!/usr/bin/env python3
"""Small seed corpus for the installer fuzz targets: zips and raw DEFLATE streams made
by Python's zipfile and zlib and by Info-ZIP zip, and stage-pack manifests."""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

out = sys.argv[1]
shutil.rmtree(out, ignore_errors=True)
zips = os.path.join(out, "zip")
manifests = os.path.join(out, "manifest")
os.makedirs(zips)
os.makedirs(manifests)

def save(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

text = b"stage pack rollback frame costume " * 40
mixed = bytes(range(256)) + text[:300]

def pyzip(compression, level=None, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression, compresslevel=level) as z:
        z.writestr(zipfile.ZipInfo("dir/"), b"")
        z.writestr("dir/a.txt", text)
        z.writestr("b.bin", mixed)
        z.writestr("empty", b"")
        z.comment = comment
    return buffer.getvalue()

save(zips, "deflate.zip", pyzip(zipfile.ZIP_DEFLATED, 6))
save(zips, "stored.zip", pyzip(zipfile.ZIP_STORED))
save(zips, "comment.zip", pyzip(zipfile.ZIP_DEFLATED, 1, b"a comment"))
for level, strategy in [(1, zlib.Z_DEFAULT_STRATEGY), (9, zlib.Z_DEFAULT_STRATEGY), (6, zlib.Z_FIXED),
                        (6, zlib.Z_HUFFMAN_ONLY), (0, zlib.Z_DEFAULT_STRATEGY)]:
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    save(zips, f"raw-{level}-{strategy}.deflate", c.compress(text + mixed) + c.flush())

with tempfile.TemporaryDirectory() as work:
    save(work, "a.txt", text)
    save(work, "b.bin", mixed)
    subprocess.run(["zip", "-q", "-X", "-fz", "z64.zip", "a.txt", "b.bin"], cwd=work, check=True)
    shutil.copy(os.path.join(work, "z64.zip"), os.path.join(zips, "zip64.zip"))
    streamed = subprocess.run(["zip", "-q", "-X", "-", "a.txt", "b.bin"], cwd=work, check=True,
                              stdout=subprocess.PIPE).stdout
    save(zips, "streamed.zip", streamed)

digest = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789"
save(manifests, "full.json", ('{"format": "veskpack/1", "name": "Night \\u0041\\/\\\\\\"",\n'
                              ' "files": {"maps/a.kvsd": {"sha256": "%s", "size": 12},\n'
                              '           "Tarn-StageSlots/b": {"size": 1e2, "sha256": "%s", "x": [1, {"y": null}]}},\n'
                              ' "extra": [true, false, -1.5e3, "s", {}]}\n' % (digest, digest)).encode())
save(manifests, "empty.json", b'{}')
save(manifests, "nested.json", b'{"a": [[[[{"b": [[]]}]]]], "format": "veskpack/1", "files": {}}')
save(out, "stamp", b"")
