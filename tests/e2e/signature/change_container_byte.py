#!/usr/bin/env python3
"""change_container_byte.py INSTALLER CONTAINER OUTPUT

Copies a signed installer with one byte of its package container changed
(the middle byte of the container, found inside the executable by its first
4 KB): the signature no longer matches the file.
"""
import sys

installer, container, output = sys.argv[1:4]
data = bytearray(open(installer, "rb").read())
packed = open(container, "rb").read()
start = data.find(packed[:4096])
if start < 0 or data[start:start + len(packed)] != packed:
    sys.exit(f"{container} is not inside {installer}")
data[start + len(packed) // 2] ^= 0x01
open(output, "wb").write(bytes(data))
