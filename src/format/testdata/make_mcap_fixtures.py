#!/usr/bin/python3
"""Lays out small MCAP files byte by byte, with the records each should yield.

Usage: make_mcap_fixtures.py OUTDIR

For each fixture NAME it writes NAME.mcap and NAME.expect. Each line of NAME.expect is one record a
reader must deliver, preceded by the file offset at which its last byte is in the file (for records
inside compressed chunks: the end of the chunk record), and a last line with the outcome of a read
that does not allow truncation: "end complete", "end truncated", "end badmagic" or "end error TEXT".
"""

import os
import struct
import sys
import zlib

import lz4.frame
import zstandard

MAGIC = b"\x89MCAP0\r\n"


def u8(v): return struct.pack("<B", v)
def u16(v): return struct.pack("<H", v)
def u32(v): return struct.pack("<I", v)
def u64(v): return struct.pack("<Q", v)
def s(text): b = text.encode(); return u32(len(b)) + b
def smap(m): body = b"".join(s(k) + s(v) for k, v in sorted(m.items())); return u32(len(body)) + body
def record(op, content): return u8(op) + u64(len(content)) + content
def crc(b): return zlib.crc32(b) & 0xFFFFFFFF


def header(extra=b""): return record(0x01, s("") + s("fixture-writer") + extra)
def schema(i, name, enc, data): return record(0x03, u16(i) + s(name) + s(enc) + u32(len(data)) + data)
def channel(i, sid, topic, enc, meta, extra=b""): return record(0x04, u16(i) + u16(sid) + s(topic) + s(enc) + smap(meta) + extra)
def message(ch, seq, log, pub, data): return record(0x05, u16(ch) + u32(seq) + u64(log) + u64(pub) + data)
def metadata(name, m): return record(0x0C, s(name) + smap(m))


def attachment(log, create, name, media, data, crc_value=None):
    body = u64(log) + u64(create) + s(name) + s(media) + u64(len(data)) + data
    return record(0x09, body + u32(crc(body) if crc_value is None else crc_value))


def hexs(b): return b.hex() if b else "-"
def mtext(m): return ",".join(f"{k}={v}" for k, v in sorted(m.items())) or "-"


def compress(kind, records):
    raw = b"".join(records)
    if kind == "":
        return raw
    if kind == "zstd":
        # A block per record, so a reader can hand out records before the chunk is complete.
        c = zstandard.ZstdCompressor().compressobj()
        out = b"".join(c.compress(r) + c.flush(zstandard.COMPRESSOBJ_FLUSH_BLOCK) for r in records)
        return out + c.flush()
    if kind == "lz4":
        c = lz4.frame.LZ4FrameCompressor(auto_flush=True)
        return c.begin() + b"".join(c.compress(r) for r in records) + c.flush()
    return raw  # an unknown name: the bytes are never looked at


class File:
    """A file under construction; records are added with what they should yield."""

    def __init__(self):
        self.b = bytearray(MAGIC)
        self.expect = []
        self.chunk_index = []
        self.attachment_index = []
        self.metadata_index = []
        self.schemas = []
        self.channels = []
        self.messages = []  # (channel, log_time)
        self.attachments = 0
        self.metadatas = 0

    def add(self, rec, line=None):
        start = len(self.b)
        self.b += rec
        if line:
            self.expect.append((len(self.b), line))
        return start

    def chunk(self, kind, items, crc_value=None, usize=None, records_len=None, tail=b"", cut_records=None):
        """items: list of (record bytes, expect line or None)."""
        records = [r for r, _ in items]
        raw = b"".join(records)
        data = compress(kind, records)
        if cut_records is not None:
            data = data[:cut_records]
        logs = [struct.unpack_from("<Q", r, 9 + 6)[0] for r in records if r[0] == 0x05]
        start_t, end_t = (min(logs), max(logs)) if logs else (0, 0)
        body = (u64(start_t) + u64(end_t) + u64(len(raw) if usize is None else usize) +
                u32(crc(raw) if crc_value is None else crc_value) + s(kind) +
                u64(len(data) if records_len is None else records_len) + data + tail)
        chunk_start = len(self.b)
        data_start = chunk_start + 9 + 40 + len(kind)
        self.b += record(0x06, body)
        pos = 0
        per_channel = {}
        for r, line in items:
            if r[0] == 0x05:
                ch, = struct.unpack_from("<H", r, 9)
                log, = struct.unpack_from("<Q", r, 9 + 6)
                per_channel.setdefault(ch, []).append((log, pos))
                self.messages.append((ch, log))
            pos += len(r)
            if line:
                at = data_start + pos if kind == "" else len(self.b)
                self.expect.append((at, line))
        index_start = len(self.b)
        offsets = {}
        for ch in sorted(per_channel):
            offsets[ch] = len(self.b)
            entries = b"".join(u64(t) + u64(o) for t, o in per_channel[ch])
            self.b += record(0x07, u16(ch) + u32(len(entries)) + entries)
        self.chunk_index.append(dict(start_t=start_t, end_t=end_t, offset=chunk_start,
                                     length=index_start - chunk_start, offsets=offsets,
                                     index_length=len(self.b) - index_start, compression=kind,
                                     compressed=len(data), uncompressed=len(raw), raw=raw))

    def put_schema(self, i, name, enc, data):
        self.schemas.append((i, name, enc, data))
        return schema(i, name, enc, data), f"schema {i} {name} {enc} {hexs(data)}"

    def put_channel(self, i, sid, topic, enc, meta, extra=b""):
        self.channels.append((i, sid, topic, enc, meta))
        return channel(i, sid, topic, enc, meta, extra), f"channel {i} {sid} {topic} {enc} {mtext(meta)}"

    @staticmethod
    def put_message(ch, seq, log, pub, data):
        return message(ch, seq, log, pub, data), f"message {ch} {seq} {log} {pub} {hexs(data)}"

    def put_attachment(self, log, create, name, media, data, crc_value=None):
        rec = attachment(log, create, name, media, data, crc_value)
        at = self.add(rec, f"attachment {log} {create} {name} {media} {hexs(data)}")
        self.attachment_index.append((at, len(rec), log, create, len(data), name, media))
        self.attachments += 1

    def put_metadata(self, name, m):
        rec = metadata(name, m)
        at = self.add(rec, f"metadata {name} {mtext(m)}")
        self.metadata_index.append((at, len(rec), name))
        self.metadatas += 1

    def data_end(self, crc_value=None):
        self.b += record(0x0F, u32(crc(bytes(self.b)) if crc_value is None else crc_value))

    def summary_and_footer(self):
        summary_start = len(self.b)
        groups = []

        def group(op, recs):
            if recs:
                groups.append((op, len(self.b), sum(len(r) for r in recs)))
                for r in recs:
                    self.b += r

        group(0x03, [schema(*x) for x in self.schemas])
        group(0x04, [channel(*x) for x in self.channels])
        counts = {}
        for ch, _ in self.messages:
            counts[ch] = counts.get(ch, 0) + 1
        logs = [t for _, t in self.messages]
        cm = b"".join(u16(k) + u64(v) for k, v in sorted(counts.items()))
        stats = (u64(len(self.messages)) + u16(len(self.schemas)) + u32(len(self.channels)) +
                 u32(self.attachments) + u32(self.metadatas) + u32(len(self.chunk_index)) +
                 u64(min(logs) if logs else 0) + u64(max(logs) if logs else 0) + u32(len(cm)) + cm)
        group(0x0B, [record(0x0B, stats)])
        cis = []
        for c in self.chunk_index:
            om = b"".join(u16(k) + u64(v) for k, v in sorted(c["offsets"].items()))
            cis.append(record(0x08, u64(c["start_t"]) + u64(c["end_t"]) + u64(c["offset"]) + u64(c["length"]) +
                              u32(len(om)) + om + u64(c["index_length"]) + s(c["compression"]) +
                              u64(c["compressed"]) + u64(c["uncompressed"])))
        group(0x08, cis)
        group(0x0A, [record(0x0A, u64(a[0]) + u64(a[1]) + u64(a[2]) + u64(a[3]) + u64(a[4]) + s(a[5]) + s(a[6]))
                     for a in self.attachment_index])
        group(0x0D, [record(0x0D, u64(m[0]) + u64(m[1]) + s(m[2])) for m in self.metadata_index])
        offset_start = len(self.b)
        for op, start, length in groups:
            self.b += record(0x0E, u8(op) + u64(start) + u64(length))
        self.b += u8(0x02) + u64(20) + u64(summary_start) + u64(offset_start)
        self.b += u32(crc(bytes(self.b[summary_start:]))) + MAGIC

    def plain_footer(self):
        self.b += record(0x02, u64(0) + u64(0) + u32(0)) + MAGIC


def save(outdir, name, data, expect, outcome):
    with open(os.path.join(outdir, name + ".mcap"), "wb") as f:
        f.write(bytes(data))
    with open(os.path.join(outdir, name + ".expect"), "w") as f:
        for at, line in expect:
            f.write(f"{at} {line}\n")
        f.write(f"end {outcome}\n")


def full(kind, bad_chunk_crc=False, bad_data_crc=False, bad_attachment_crc=False):
    """Two chunks of schema, channel and message records, an attachment and a metadata record."""
    f = File()
    f.add(header())
    first = [f.put_schema(1, "pkg/Point", "ros1msg", b"int32 x\nint32 y\n"),
             f.put_channel(1, 1, "/points", "ros1", {"qos": "reliable", "rate": "10"}),
             f.put_channel(2, 0, "/notes", "json", {})]
    first += [f.put_message(1 + i % 2, i, 1000 + i, 900 + i, bytes([i]) * (3 + i)) for i in range(5)]
    f.chunk(kind, first, crc_value=0x12345678 if bad_chunk_crc else None)
    f.put_attachment(5, 6, "calib.yaml", "application/yaml", b"fx: 1\nfy: 2\n",
                     crc_value=0xDEADBEEF if bad_attachment_crc else None)
    second = [f.put_message(1 + i % 2, i, 1000 + i, 900 + i, bytes(range(i, i + 7))) for i in range(5, 10)]
    f.chunk(kind, second)
    f.put_metadata("robot", {"name": "r2", "site": "lab"})
    f.data_end(crc_value=0xCAFEF00D if bad_data_crc else None)
    f.summary_and_footer()
    return f


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)

    f = File()
    f.add(header())
    f.data_end()
    f.plain_footer()
    save(outdir, "minimal", f.b, f.expect, "complete")

    for kind, name in (("", "none"), ("lz4", "lz4"), ("zstd", "zstd")):
        f = full(kind)
        save(outdir, "chunks_" + name, f.b, f.expect, "complete")

    for kind, suffix in (("", ""), ("zstd", "_zstd"), ("lz4", "_lz4")):
        f = full(kind, bad_chunk_crc=True)
        # The reader delivers the whole first chunk, then fails on its CRC.
        first_end = f.chunk_index[0]["offset"] + f.chunk_index[0]["length"]
        lines = [e for e in f.expect if e[0] <= first_end]
        got = crc(f.chunk_index[0]["raw"])
        save(outdir, "bad_chunk_crc" + suffix, f.b, lines, f"error Chunk CRC failed (expected 12345678, got {got:08X})")

    f = full("zstd", bad_data_crc=True)
    data_end_at = f.b.rfind(b"\x0f\x04\x00\x00\x00\x00\x00\x00\x00\x0d\xf0\xfe\xca")
    got = crc(bytes(f.b[:data_end_at]))
    save(outdir, "bad_data_crc", f.b, f.expect, f"error Data section CRC failed (expected CAFEF00D, got {got:08X})")

    f = full("lz4", bad_attachment_crc=True)
    at = f.attachment_index[0]
    body = bytes(f.b[at[0] + 9: at[0] + at[1] - 4])
    lines = [e for e in f.expect if e[0] < at[0] + at[1]]
    save(outdir, "bad_attachment_crc", f.b, lines,
         f"error Attachment CRC failed (expected DEADBEEF, got {crc(body):08X})")

    f = full("zstd")
    save(outdir, "trailing_byte", f.b + b"\x00", f.expect, "error file has more bytes after end magic")

    # Unknown opcodes inside and outside chunks, and fields appended to known records, are passed over.
    f = File()
    f.add(header(extra=b"later-field"))
    f.add(record(0x80, b"unknown outside"))
    # Messages between other records in one chunk: each run of messages stops at the next record.
    items = [f.put_schema(7, "a/B", "ros1msg", b""), (record(0x99, b"unknown inside"), None),
             f.put_channel(3, 7, "/x", "ros1", {"a": "b"}, extra=b"\x01\x02\x03"),
             f.put_message(3, 1, 50, 50, b"payload"), f.put_message(3, 2, 51, 51, b"second"),
             (record(0x99, b"unknown between"), None), f.put_message(3, 3, 52, 52, b"third"),
             f.put_channel(4, 7, "/y", "ros1", {}), f.put_message(4, 1, 53, 53, b"fourth")]
    f.chunk("", items)
    f.add(record(0x81, b""))
    f.data_end()
    f.add(record(0x82, b"unknown in summary"))
    f.summary_and_footer()
    save(outdir, "unknown_opcodes", f.b, f.expect, "complete")

    f = File()
    f.add(header())
    f.chunk("bz2", [f.put_message(1, 1, 1, 1, b"x")])
    f.data_end()
    f.plain_footer()
    save(outdir, "unknown_compression", f.b, [], "error Unsupported compression format `bz2`")

    # Stored CRCs of 0 mean "not computed": nothing is checked.
    f = File()
    f.add(header())
    items = [f.put_channel(1, 0, "/z", "raw", {}), f.put_message(1, 0, 10, 10, b"zero")]
    f.chunk("zstd", items, crc_value=0)
    f.put_attachment(1, 2, "a.bin", "application/octet-stream", b"\x00\x01", crc_value=0)
    f.data_end(crc_value=0)
    f.summary_and_footer()
    save(outdir, "zero_crcs", f.b, f.expect, "complete")

    # A chunk whose records come out longer than its declared uncompressed size.
    f = File()
    f.add(header())
    items = [f.put_channel(1, 0, "/o", "raw", {}), f.put_message(1, 0, 10, 10, b"x" * 40)]
    f.chunk("", items, usize=30)
    f.data_end()
    f.plain_footer()
    # The channel record lies within the declared size and is delivered; the message is not.
    save(outdir, "oversize_chunk", f.b, f.expect[:1],
         "error Chunk data is larger than its uncompressed size (30 bytes)")

    # A chunk record too short for its own header.
    f = File()
    f.add(header())
    f.add(record(0x06, u64(0) + u64(0) + u64(0) + u32(0) + s("zstd")))
    f.data_end()
    f.plain_footer()
    save(outdir, "short_chunk_header", f.b, [], "error Chunk length (44) exceeds space in record (36)")

    # A chunk whose records stop inside a record.
    f = File()
    f.add(header())
    items = [f.put_channel(1, 0, "/m", "raw", {}), (message(1, 0, 1, 1, b"abcdef"), None)]
    raw = b"".join(r for r, _ in items)
    f.chunk("", items, usize=len(raw) - 3, cut_records=len(raw) - 3)
    f.data_end()
    f.plain_footer()
    save(outdir, "chunk_mid_record", f.b, f.expect, "error Chunk ended in the middle of a record")

    # A message inside a chunk too short for its fields counts as a cut file, after the records
    # before it; the message after it is not delivered.
    for kind, suffix in (("", ""), ("lz4", "_lz4")):
        f = File()
        f.add(header())
        items = [f.put_channel(1, 0, "/m", "raw", {}), f.put_message(1, 0, 1, 1, b"whole"),
                 (record(0x05, u16(1) + u32(1) + u64(2)), None), (message(1, 2, 3, 3, b"after"), None)]
        f.chunk(kind, items)
        f.data_end()
        f.plain_footer()
        save(outdir, "short_message_in_chunk" + suffix, f.b, f.expect, "truncated")

    # A schema record too short for its fields counts as a cut file.
    f = File()
    f.add(header())
    f.add(record(0x03, u16(1) + u32(100) + b"short"))
    f.data_end()
    f.plain_footer()
    save(outdir, "short_schema", f.b, [], "truncated")

    # A length field past the record length limit fails at once, before any of its bytes.
    f = File()
    f.add(header())
    f.b += u8(0x81) + u64((1 << 63) - 9)
    save(outdir, "over_limit_record", f.b, [],
         "error Record length 9223372036854775799 exceeds the limit of 9223372036854775798 bytes")

    # Index and summary records are parsed too, though never delivered: one whose fields run past
    # its end counts as a cut file, after the records before it.
    f = File()
    f.add(header())
    f.chunk("", [f.put_channel(1, 0, "/i", "raw", {}), f.put_message(1, 0, 5, 5, b"before")])
    f.add(record(0x07, u16(1) + u32(32) + u64(5) + u64(0)))
    f.put_metadata("after", {"k": "v"})
    f.data_end()
    f.plain_footer()
    save(outdir, "short_message_index", f.b, f.expect[:2], "truncated")
    f = File()
    f.add(header())
    f.chunk("zstd", [f.put_channel(1, 0, "/s", "raw", {}), f.put_message(1, 0, 5, 5, b"data")])
    f.data_end()
    f.add(record(0x0B, u64(1) + u16(0)))
    f.plain_footer()
    save(outdir, "short_summary_record", f.b, f.expect, "truncated")

    save(outdir, "bad_magic", b"\x89MCAP1\r\n" + header(), [], "badmagic")

    # Length fields that claim about a terabyte in files of a few hundred bytes.
    tb = 1 << 40
    f = File()
    f.add(header())
    f.b += u8(0x81) + u64(tb) + b"\x00" * 64
    save(outdir, "huge_unknown_record", f.b, [], "truncated")
    f = File()
    f.add(header())
    f.b += u8(0x09) + u64(tb) + u64(1) + u64(2) + s("big") + s("x") + u64(tb - 64) + b"\x00" * 64
    save(outdir, "huge_attachment", f.b, [], "truncated")
    f = File()
    f.add(header())
    items = [f.put_channel(1, 0, "/h", "raw", {})]
    inner = b"".join(r for r, _ in items) + u8(0x05) + u64(tb // 2) + b"\x00" * 64
    f.b += u8(0x06) + u64(tb) + u64(0) + u64(0) + u64(tb) + u32(0) + s("") + u64(tb - 64) + inner
    f.expect = [(len(f.b) - 73, items[0][1])]
    save(outdir, "huge_chunk", f.b, f.expect, "truncated")
    f = File()
    f.add(header())
    items = [f.put_channel(1, 0, "/h", "raw", {})]
    stream = zstandard.ZstdCompressor().compressobj()
    z = stream.compress(b"".join(r for r, _ in items) + u8(0x05) + u64(tb // 2)) + stream.flush(zstandard.COMPRESSOBJ_FLUSH_BLOCK)
    z += stream.compress(b"\x00" * 200000) + stream.flush(zstandard.COMPRESSOBJ_FLUSH_BLOCK)
    f.b += u8(0x06) + u64(tb) + u64(0) + u64(0) + u64(tb) + u32(0) + s("zstd") + u64(tb - 64) + z
    f.expect = [(len(f.b), items[0][1])]
    save(outdir, "huge_zstd_chunk", f.b, f.expect, "truncated")

    # A zstd frame that declares a 128 MiB window (and no content size) around a few bytes, in a
    # chunk declaring its true size and in one declaring 16 MiB.
    for name, usize in (("wide_window_zstd", None), ("wide_window_zstd_large", 16 << 20)):
        f = File()
        f.add(header())
        items = [f.put_channel(1, 0, "/w", "raw", {})]
        raw = b"".join(r for r, _ in items)
        frame = u32(0xFD2FB528) + u8(0x00) + u8(17 << 3) + (len(raw) << 3 | 1).to_bytes(3, "little") + raw
        body = (u64(0) + u64(0) + u64(len(raw) if usize is None else usize) + u32(0) + s("zstd") +
                u64(len(frame)) + frame)
        f.b += record(0x06, body)
        f.data_end()
        f.plain_footer()
        save(outdir, name, f.b, [], "error")


if __name__ == "__main__":
    main()
