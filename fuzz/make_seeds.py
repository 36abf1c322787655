#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/ (committed; rerun after edits)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def header(page_size, ods, minor, minor_offset=62):
    page = bytearray(512)
    page[0] = 1
    struct.pack_into("<HH", page, 16, page_size & 0xFFFF, ods)
    struct.pack_into("<H", page, minor_offset, minor & 0xFFFF)
    return page


def database(page_size, pages, ods=10, minor=1, types=None, free=(), trailing=0):
    """Page 0 a header, page 1 an inventory page, `types` {page: type byte}, `free` pages."""
    firebird3 = ods >= 0x800C
    bits = 28 if firebird3 else 20
    data = bytearray(page_size * pages + trailing)
    data[0:512] = header(page_size, ods, minor, 64 if firebird3 else 62)
    if pages > 1:
        data[page_size] = 2
    for page, kind in (types or {}).items():
        data[page * page_size] = kind
    for page in free:
        data[page_size + bits + page // 8] |= 1 << (page % 8)
    return bytes(data)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


write("header", "ods10_1", bytes(header(4096, 10, 1)))
write("header", "fb25", bytes(header(8192, 0x800B, 2)))
write("header", "fb3", bytes(header(4096, 0x800C, 0, 64)))
write("header", "fb4_32k", bytes(header(32768, 0x800D, 0, 64)))
write("header", "ib2009", bytes(header(16384, 13, 5)))
write("header", "rejected_with_size", bytes(header(32768, 11, 0)) + struct.pack("<Q", 5 << 30))
write("header", "short", bytes(header(1024, 10, 1))[:200])

kinds = {2: 3, 3: 4, 4: 5, 5: 6, 6: 7, 7: 8, 8: 9, 9: 10, 10: 11, 11: 12, 12: 13, 13: 0}
write("scan", "ods10_all_kinds", database(1024, 16, types=kinds, free=range(14, 16)))
write("scan", "fb3_free_tail", database(1024, 8, 0x800C, 0, {2: 5, 3: 7}, free=range(4, 8)))
write("scan", "misplaced_inventory", database(1024, 6, types={3: 2, 4: 255, 5: 2}, free=[5]))
write("scan", "odd_page_size", database(3000, 4, types={2: 5, 3: 8}, trailing=700))
write("scan", "fb4_32k", database(32768, 2, 0x800D, 0))
write("scan", "header_only", database(4096, 1)[:600])

# The tables fuzzer's inputs are edits of its database: none, and the file cut after 42 pages.
write("tables", "whole", bytes(4))
write("tables", "cut", struct.pack("<I", 42 * 8))
