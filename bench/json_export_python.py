#!/usr/bin/python3
"""The Python side of the JSON export benchmark.

  json_export_python.py make-ros1 OUT.bag SMALL LARGE LARGE_SIZE [IMAGES CLOUDS]
      writes a bag of SMALL sensor_msgs/Imu messages (random readings) and LARGE
      sensor_msgs/CompressedImage messages of LARGE_SIZE bytes each, interleaved by time,
      serialized by genpy and written by python3-rosbag. With IMAGES and CLOUDS the large
      messages are instead IMAGES raw sensor_msgs/Image (640x480 rgb8) and CLOUDS
      sensor_msgs/PointCloud2 (x, y, z, intensity floats, 300 KiB of points), taking turns.
  json_export_python.py make-protobuf OUT.pb SMALL LARGE LARGE_SIZE
      writes the same kinds of messages as protobuf (a reading with a timestamp, a nested header,
      vectors and covariances; an image of bytes), framed: the serialized FileDescriptorSet, then
      per message its type index, log time and bytes (lengths and times little-endian).
  json_export_python.py convert-ros1 IN.bag
      reads every message with python3-rosbag, deserialized by genpy, and writes one json.dumps
      line of its fields per message to a file; prints the seconds it took.
  json_export_python.py convert-protobuf IN.pb
      parses every message with python3-protobuf and writes one json.dumps line per message, its
      data from json_format.MessageToDict; prints the seconds it took.
"""

import base64
import json
import os
import random
import struct
import sys
import tempfile
import time

TOPICS = ["/imu", "/camera/image/compressed"]
RAW_TOPICS = ["/camera/image_raw", "/points"]
TYPES = ["bench.Reading", "bench.Image"]


def stamp_of(i):
    return 1700000000 + i // 1000, (i % 1000) * 1000000


def layout(small, large):
    """The kind of each message in time order: large ones spread evenly among the small."""
    total = small + large
    every = total // large if large else 0
    kinds, placed = [], 0
    for i in range(total):
        if every and i % every == 0 and placed < large:
            kinds.append(1)
            placed += 1
        else:
            kinds.append(0)
    return kinds


def reading_values(rng):
    return {
        "q": [rng.gauss(0, 1) for _ in range(4)],
        "w": [rng.gauss(0, 0.5) for _ in range(3)],
        "a": [rng.gauss(0, 0.2), rng.gauss(0, 0.2), 9.80665 + rng.gauss(0, 0.05)],
        "cq": [rng.random() * 1e-3 for _ in range(9)],
        "cw": [rng.random() * 1e-3 for _ in range(9)],
        "ca": [rng.random() * 1e-2 for _ in range(9)],
    }


# ---- ROS 1 ----

def raw_message(turn, rng, cache):
    """A raw image on even turns, a point cloud on odd ones; their bytes made once."""
    from sensor_msgs.msg import Image, PointCloud2, PointField

    if turn % 2 == 0:
        if "image" not in cache:
            cache["image"] = rng.randbytes(640 * 480 * 3)
        return RAW_TOPICS[0], Image(height=480, width=640, encoding="rgb8", is_bigendian=0, step=640 * 3,
                                    data=cache["image"]), "camera"
    if "cloud" not in cache:
        cache["cloud"] = b"".join(struct.pack("<ffff", rng.uniform(-50, 50), rng.uniform(-50, 50),
                                              rng.uniform(-3, 10), rng.random() * 255)
                                  for _ in range(300 * 1024 // 16))
    fields = [PointField(name=n, offset=4 * k, datatype=PointField.FLOAT32, count=1)
              for k, n in enumerate(["x", "y", "z", "intensity"])]
    points = len(cache["cloud"]) // 16
    return RAW_TOPICS[1], PointCloud2(height=1, width=points, fields=fields, is_bigendian=False, point_step=16,
                                      row_step=16 * points, data=cache["cloud"], is_dense=True), "lidar"


def make_ros1(path, small, large, large_size, images=0, clouds=0):
    import genpy
    import rosbag
    from sensor_msgs.msg import CompressedImage, Imu

    rng = random.Random(1)
    raw = images + clouds
    if raw:
        # Taking turns needs as many of each, or one more image.
        assert images - clouds in (0, 1), "IMAGES and CLOUDS must take turns"
        large = raw
    payload = b"" if raw else bytes(rng.getrandbits(8) for _ in range(large_size))
    cache = {}
    with rosbag.Bag(path, "w") as bag:
        images = 0
        for i, kind in enumerate(layout(small, large)):
            stamp = genpy.Time(*stamp_of(i))
            if kind and raw:
                topic, m, frame = raw_message(images, rng, cache)
                m.header.seq, m.header.stamp, m.header.frame_id = images, stamp, frame
                bag.write(topic, m, stamp)
                images += 1
                continue
            if kind:
                m = CompressedImage(format="jpeg", data=payload)
                m.header.seq, m.header.stamp, m.header.frame_id = images, stamp, "camera"
                bag.write(TOPICS[1], m, stamp)
                images += 1
                continue
            v = reading_values(rng)
            m = Imu()
            m.header.seq, m.header.stamp, m.header.frame_id = i, stamp, "imu_link"
            m.orientation.x, m.orientation.y, m.orientation.z, m.orientation.w = v["q"]
            m.angular_velocity.x, m.angular_velocity.y, m.angular_velocity.z = v["w"]
            m.linear_acceleration.x, m.linear_acceleration.y, m.linear_acceleration.z = v["a"]
            m.orientation_covariance = v["cq"]
            m.angular_velocity_covariance = v["cw"]
            m.linear_acceleration_covariance = v["ca"]
            bag.write(TOPICS[0], m, stamp)


def ros1_fields(v):
    import genpy
    if isinstance(v, genpy.Message):
        return {name: ros1_fields(getattr(v, name)) for name in v.__slots__}
    if isinstance(v, (genpy.Time, genpy.Duration)):
        return "%d.%09d" % (v.secs, v.nsecs)
    if isinstance(v, bytes):
        return base64.b64encode(v).decode()
    if isinstance(v, (list, tuple)):
        return [ros1_fields(x) for x in v]
    return v


def convert_ros1(path, out):
    import rosbag
    start = time.perf_counter()
    with rosbag.Bag(path) as bag:
        for topic, msg, t in bag.read_messages():
            line = {"topic": topic, "sequence": 0, "log_time": t.to_sec(), "publish_time": t.to_sec(),
                    "data": ros1_fields(msg)}
            out.write(json.dumps(line, separators=(",", ":")) + "\n")
    return time.perf_counter() - start


# ---- protobuf ----

def descriptor_set():
    from google.protobuf import descriptor_pb2
    from google.protobuf import timestamp_pb2

    F = descriptor_pb2.FieldDescriptorProto
    fs = descriptor_pb2.FileDescriptorSet()
    fs.file.add().CopyFrom(descriptor_pb2.FileDescriptorProto.FromString(
        timestamp_pb2.DESCRIPTOR.serialized_pb))
    f = fs.file.add()
    f.name, f.package, f.syntax = "bench.proto", "bench", "proto3"
    f.dependency.append("google/protobuf/timestamp.proto")

    def message(name, fields):
        m = f.message_type.add()
        m.name = name
        for number, (fname, ftype, label, type_name) in enumerate(fields, 1):
            fd = m.field.add()
            fd.name, fd.number, fd.type, fd.label = fname, number, ftype, label
            if type_name:
                fd.type_name = type_name
            fd.json_name = "".join(p if i == 0 else p.capitalize() for i, p in enumerate(fname.split("_")))

    one, many = F.LABEL_OPTIONAL, F.LABEL_REPEATED
    message("Header", [("stamp", F.TYPE_MESSAGE, one, ".google.protobuf.Timestamp"),
                       ("frame_id", F.TYPE_STRING, one, None), ("seq", F.TYPE_UINT32, one, None)])
    message("Vector3", [(n, F.TYPE_DOUBLE, one, None) for n in "xyz"])
    message("Quaternion", [(n, F.TYPE_DOUBLE, one, None) for n in "xyzw"])
    message("Reading", [("header", F.TYPE_MESSAGE, one, ".bench.Header"),
                        ("orientation", F.TYPE_MESSAGE, one, ".bench.Quaternion"),
                        ("orientation_covariance", F.TYPE_DOUBLE, many, None),
                        ("angular_velocity", F.TYPE_MESSAGE, one, ".bench.Vector3"),
                        ("angular_velocity_covariance", F.TYPE_DOUBLE, many, None),
                        ("linear_acceleration", F.TYPE_MESSAGE, one, ".bench.Vector3"),
                        ("linear_acceleration_covariance", F.TYPE_DOUBLE, many, None)])
    message("Image", [("header", F.TYPE_MESSAGE, one, ".bench.Header"), ("format", F.TYPE_STRING, one, None),
                      ("data", F.TYPE_BYTES, one, None)])
    return fs


def classes(fs):
    from google.protobuf import descriptor_pool, message_factory
    pool = descriptor_pool.DescriptorPool()
    for f in fs.file:
        pool.Add(f)
    out = []
    for name in TYPES:
        d = pool.FindMessageTypeByName(name)
        get = getattr(message_factory, "GetMessageClass", None)
        out.append(get(d) if get else message_factory.MessageFactory(pool).GetPrototype(d))
    return out


def make_protobuf(path, small, large, large_size):
    rng = random.Random(1)
    payload = bytes(rng.getrandbits(8) for _ in range(large_size))
    fs = descriptor_set()
    Reading, Image = classes(fs)
    with open(path, "wb") as out:
        data = fs.SerializeToString()
        out.write(struct.pack("<I", len(data)) + data)
        images = 0
        for i, kind in enumerate(layout(small, large)):
            secs, nanos = stamp_of(i)
            if kind:
                m = Image(format="jpeg", data=payload)
                m.header.seq, m.header.frame_id = images, "camera"
                images += 1
            else:
                v = reading_values(rng)
                m = Reading()
                m.header.seq, m.header.frame_id = i, "imu_link"
                m.orientation.x, m.orientation.y, m.orientation.z, m.orientation.w = v["q"]
                m.angular_velocity.x, m.angular_velocity.y, m.angular_velocity.z = v["w"]
                m.linear_acceleration.x, m.linear_acceleration.y, m.linear_acceleration.z = v["a"]
                m.orientation_covariance.extend(v["cq"])
                m.angular_velocity_covariance.extend(v["cw"])
                m.linear_acceleration_covariance.extend(v["ca"])
            m.header.stamp.seconds, m.header.stamp.nanos = secs, nanos
            data = m.SerializeToString()
            out.write(struct.pack("<BQI", kind, secs * 1000000000 + nanos, len(data)) + data)


def convert_protobuf(path, out):
    from google.protobuf import descriptor_pb2, json_format
    start = time.perf_counter()
    with open(path, "rb") as f:
        blob = f.read()
    (n,) = struct.unpack_from("<I", blob, 0)
    Reading, Image = classes(descriptor_pb2.FileDescriptorSet.FromString(blob[4:4 + n]))
    kinds = [Reading, Image]
    at, sequence = 4 + n, 0
    while at < len(blob):
        kind, t, size = struct.unpack_from("<BQI", blob, at)
        at += 13
        m = kinds[kind].FromString(blob[at:at + size])
        at += size
        seconds = t / 1e9
        line = {"topic": TOPICS[kind], "sequence": sequence, "log_time": seconds, "publish_time": seconds,
                "data": json_format.MessageToDict(m)}
        out.write(json.dumps(line, separators=(",", ":")) + "\n")
        sequence += 1
    return time.perf_counter() - start


if __name__ == "__main__":
    command = sys.argv[1]
    if command.startswith("make-"):
        make = make_ros1 if command == "make-ros1" else make_protobuf
        make(sys.argv[2], *(int(a) for a in sys.argv[3:]))
    else:
        # Into a real file, as the export writes one; removed afterwards.
        fd, name = tempfile.mkstemp(dir=os.environ.get("QV_BENCH_OUT_DIR"))
        try:
            with os.fdopen(fd, "w") as out:
                convert = convert_ros1 if command == "convert-ros1" else convert_protobuf
                seconds = convert(sys.argv[2], out)
        finally:
            os.unlink(name)
        print(seconds)
