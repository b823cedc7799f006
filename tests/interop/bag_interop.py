"""Bag interoperability with Debian's python3-rosbag, both ways.

    bag_interop.py TOOL WORKDIR ours-to-rosbag
    bag_interop.py TOOL WORKDIR rosbag-to-ours none|lz4
    bag_interop.py TOOL WORKDIR rosbag-bz2

TOOL is the bag-tool executable (write a bag from a JSON list of records, read a bag as JSON lines).
"""
import json
import os
import random
import subprocess
import sys

import genpy
import rosbag

STRING_DEF = "string data\n"
STRING_MD5 = "992ce8a1687cec8c8bd883ec73ca41d1"
PAIR_DEF = "uint32 a\nfloat64 b\n"
PAIR_MD5 = "5ce44097794f58d968db10e23fbe50eb"


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def check(cond, msg):
    if not cond:
        fail(msg)


def string_msg(text):
    raw = text.encode()
    return len(raw).to_bytes(4, "little") + raw


def run_tool(tool, *args):
    out = subprocess.run([tool, *args], check=True, capture_output=True)
    return [json.loads(line) for line in out.stdout.decode().splitlines()]


def ours_to_rosbag(tool, work):
    rng = random.Random(7)
    conns = [
        {"conn": 5, "topic": "/chatter", "type": "std_msgs/String", "md5sum": STRING_MD5,
         "message_definition": STRING_DEF, "callerid": "/talker", "latching": True},
        {"conn": 2, "topic": "/pairs", "type": "test_msgs/Pair", "md5sum": PAIR_MD5,
         "message_definition": PAIR_DEF, "latching": False},
        {"conn": 9, "topic": "/late", "type": "std_msgs/String", "md5sum": STRING_MD5,
         "message_definition": STRING_DEF},
    ]
    records = [{"connection": conns[0]}, {"connection": conns[1]}]
    expected = []  # (time, topic, data)
    t = 1_700_000_000_000_000_123
    for i in range(400):
        if i == 150:
            records.append({"connection": conns[2]})
        conn = conns[i % 3] if i >= 150 else conns[i % 2]
        if conn["type"] == "std_msgs/String":
            size = 200_000 if i % 37 == 0 else rng.randrange(0, 3000)
            if i == 300:
                size = 900_000  # larger than a chunk: stands alone
            data = string_msg("".join(rng.choice("abcdefgh") for _ in range(size)))
        else:
            data = rng.randrange(2**32).to_bytes(4, "little") + rng.randbytes(8)
        t += rng.randrange(1, 3_000_000_000)
        records.append({"message": {"conn": conn["conn"], "time": t, "data": data.hex()}})
        expected.append((t, conn["topic"], data))
    plan = os.path.join(work, "ours.json")
    path = os.path.join(work, "ours.bag")
    with open(plan, "w") as f:
        json.dump({"records": records}, f)
    subprocess.run([tool, "write", plan, path], check=True)

    bag = rosbag.Bag(path)  # refuses a bag without an index
    got_conns = {c.id: c for c in bag._connections.values()}
    check(sorted(got_conns) == [2, 5, 9], "connection ids %r" % sorted(got_conns))
    for c in conns:
        g = got_conns[c["conn"]]
        check(g.topic == c["topic"], "topic of %d" % c["conn"])
        check(g.datatype == c["type"], "type of %d" % c["conn"])
        check(g.md5sum == c["md5sum"], "md5sum of %d" % c["conn"])
        check(g.msg_def == c["message_definition"], "definition of %d" % c["conn"])
        want = {"topic": c["topic"], "type": c["type"], "md5sum": c["md5sum"],
                "message_definition": c["message_definition"]}
        if "callerid" in c:
            want["callerid"] = c["callerid"]
        if "latching" in c:
            want["latching"] = "1" if c["latching"] else "0"
        have = {k: v.decode() for k, v in g.header.items()}
        check(have == want, "connection header of %d: %r" % (c["conn"], have))

    info = bag.get_type_and_topic_info()
    for c in conns:
        n = sum(1 for e in expected if e[1] == c["topic"])
        check(info.topics[c["topic"]].message_count == n, "count on " + c["topic"])
        check(info.topics[c["topic"]].msg_type == c["type"], "type on " + c["topic"])
    check(bag.get_message_count() == len(expected), "message count")
    check(bag.get_start_time() == genpy.Time(nsecs=expected[0][0]).to_sec(), "start time")
    check(bag.get_end_time() == genpy.Time(nsecs=expected[-1][0]).to_sec(), "end time")
    check(len(bag._chunks) >= 3, "expected several chunks, got %d" % len(bag._chunks))

    got = [(m.timestamp.to_nsec(), m.topic, m.message[1]) for m in bag.read_messages(raw=True)]
    check(got == expected, "messages differ (%d read, %d written)" % (len(got), len(expected)))
    bag.close()
    print("ok: %d messages, %d chunks" % (len(got), len(bag._chunks)))
    time_window(tool, work)


def time_window(tool, work):
    """Messages written out of time order are still found by a time window."""
    conn = {"conn": 1, "topic": "/t", "type": "std_msgs/String", "md5sum": STRING_MD5,
            "message_definition": STRING_DEF}
    records = [{"connection": conn}]
    for sec in (50, 10, 40, 20, 30):
        data = string_msg("at %d" % sec)
        records.append({"message": {"conn": 1, "time": sec * 1_000_000_000, "data": data.hex()}})
    plan = os.path.join(work, "window.json")
    path = os.path.join(work, "window.bag")
    with open(plan, "w") as f:
        json.dump({"records": records}, f)
    subprocess.run([tool, "write", plan, path], check=True)
    with rosbag.Bag(path) as bag:
        got = [m.timestamp.to_sec() for m in
               bag.read_messages(start_time=genpy.Time(25), end_time=genpy.Time(45), raw=True)]
    check(got == [30.0, 40.0], "time window 25..45 s gave %r" % got)


class _Pytype:
    def __init__(self, md5, full_text):
        self._md5sum = md5
        self._full_text = full_text


def python_bag(path, compression, rng, count):
    """Writes a bag with python3-rosbag; returns its connections and messages in write order."""
    topics = [
        ("/chatter", "std_msgs/String", STRING_MD5, STRING_DEF, {"callerid": "/talker", "latching": "1"}),
        ("/pairs", "test_msgs/Pair", PAIR_MD5, PAIR_DEF, {"latching": "0"}),
        ("/plain", "std_msgs/String", STRING_MD5, STRING_DEF, {}),
    ]
    bag = rosbag.Bag(path, "w", compression=compression, chunk_threshold=16 * 1024)
    messages = []
    base = 1_600_000_000
    for i in range(count):
        topic, typ, md5, definition, extra = topics[i % 3 if i > 10 else i % 2]
        if typ == "std_msgs/String":
            data = string_msg("".join(rng.choice("xyz01") for _ in range(rng.randrange(0, 2000))))
        else:
            data = rng.randbytes(12)
        # Mostly increasing times, with a few steps back.
        t = genpy.Time(base + i // 3 - (5 if i % 17 == 0 else 0), rng.randrange(1_000_000_000))
        header = {"topic": topic, "type": typ, "md5sum": md5, "message_definition": definition, **extra}
        bag.write(topic, (typ, data, md5, _Pytype(md5, definition)), t, raw=True, connection_header=header)
        messages.append((topic, t.to_nsec(), data))
    bag.close()
    return topics, messages


def rosbag_to_ours(tool, work, compression):
    rng = random.Random(11)
    path = os.path.join(work, "python-%s.bag" % compression)
    topics, messages = python_bag(path, compression, rng, 600)
    written = rosbag.Bag(path)
    check(len(written._chunks) >= 5, "python bag should have several chunks")
    kinds = {h.compression for h in written._chunk_headers.values()}
    check(kinds == {compression}, "chunk compression %r" % kinds)
    lines = run_tool(tool, "read", path)
    check(lines[-1] == {"verdict": True}, "verdict: %r" % lines[-1])
    conns = {}
    seen = []
    for line in lines[:-1]:
        if "connection" in line:
            c = line["connection"]
            if c["conn"] in conns:
                check(conns[c["conn"]] == c, "connection %d differs between chunk and index" % c["conn"])
            conns[c["conn"]] = c
        else:
            m = line["message"]
            check(m["conn"] in conns, "message before its connection")
            seen.append((conns[m["conn"]]["topic"], m["time"], bytes.fromhex(m["data"])))
    check(seen == messages, "messages differ (%d read, %d written)" % (len(seen), len(messages)))
    by_topic = {c["topic"]: c for c in conns.values()}
    check(sorted(by_topic) == sorted(t[0] for t in topics), "topics %r" % sorted(by_topic))
    for topic, typ, md5, definition, extra in topics:
        c = by_topic[topic]
        check(c["type"] == typ and c["md5sum"] == md5, "type of " + topic)
        check(bytes.fromhex(c["message_definition"]).decode() == definition, "definition of " + topic)
        check(c.get("callerid") == extra.get("callerid"), "callerid of " + topic)
        want_latching = None if "latching" not in extra else extra["latching"] == "1"
        check(c.get("latching") == want_latching, "latching of " + topic)
    print("ok: %d messages read from a %s bag" % (len(seen), compression))


def rosbag_bz2(tool, work):
    path = os.path.join(work, "python-bz2.bag")
    python_bag(path, "bz2", random.Random(3), 50)
    lines = run_tool(tool, "read", path)
    check(lines == [{"error": "unsupported rosbag compression: bz2"}], "bz2: %r" % lines[-1:])
    print("ok: bz2 refused")


def main():
    tool, work, case = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    if case == "ours-to-rosbag":
        ours_to_rosbag(tool, work)
    elif case == "rosbag-to-ours":
        rosbag_to_ours(tool, work, sys.argv[4])
    elif case == "rosbag-bz2":
        rosbag_bz2(tool, work)
    else:
        fail("unknown case " + case)


if __name__ == "__main__":
    main()
