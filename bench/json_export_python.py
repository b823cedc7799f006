#!/usr/bin/python3
"""The Python side of the JSON export benchmark.

  json_export_python.py make OUT.bag IMU_BYTES IMAGE_BYTES IMAGE_SIZE
      writes a bag of sensor_msgs/Imu messages (random readings, about IMU_BYTES in all) and
      sensor_msgs/CompressedImage messages of IMAGE_SIZE bytes each (about IMAGE_BYTES in all),
      interleaved by time, serialized by genpy and written by python3-rosbag.
  json_export_python.py convert IN.bag
      reads every message with python3-rosbag, deserialized by genpy, and writes one json.dumps
      line of its fields per message to /dev/null; prints the seconds it took.
"""

import base64
import json
import random
import sys
import time

import genpy
import rosbag
from sensor_msgs.msg import CompressedImage, Imu


def make(path, imu_bytes, image_bytes, image_size):
    rng = random.Random(1)
    imu_size = len(serialized(imu_message(rng, 0)))
    imus = imu_bytes // imu_size
    images = image_bytes // image_size if image_size else 0
    payload = bytes(rng.getrandbits(8) for _ in range(image_size))
    total = imus + images
    with rosbag.Bag(path, "w") as bag:
        image_every = total // images if images else 0
        written_images = 0
        for i in range(total):
            stamp = genpy.Time(1700000000 + i // 1000, (i % 1000) * 1000000)
            if image_every and i % image_every == 0 and written_images < images:
                m = CompressedImage(format="jpeg", data=payload)
                m.header.seq, m.header.stamp, m.header.frame_id = written_images, stamp, "camera"
                bag.write("/camera/image/compressed", m, stamp)
                written_images += 1
            else:
                bag.write("/imu", imu_message(rng, i, stamp), stamp)


def imu_message(rng, i, stamp=None):
    m = Imu()
    m.header.seq, m.header.frame_id = i, "imu_link"
    if stamp is not None:
        m.header.stamp = stamp
    q = [rng.gauss(0, 1) for _ in range(4)]
    m.orientation.x, m.orientation.y, m.orientation.z, m.orientation.w = q
    m.angular_velocity.x, m.angular_velocity.y, m.angular_velocity.z = (rng.gauss(0, 0.5) for _ in range(3))
    m.linear_acceleration.x, m.linear_acceleration.y = rng.gauss(0, 0.2), rng.gauss(0, 0.2)
    m.linear_acceleration.z = 9.80665 + rng.gauss(0, 0.05)
    m.orientation_covariance = [rng.random() * 1e-3 for _ in range(9)]
    m.angular_velocity_covariance = [rng.random() * 1e-3 for _ in range(9)]
    m.linear_acceleration_covariance = [rng.random() * 1e-2 for _ in range(9)]
    return m


def serialized(m):
    import io
    b = io.BytesIO()
    m.serialize(b)
    return b.getvalue()


def fields(v):
    if isinstance(v, genpy.Message):
        return {name: fields(getattr(v, name)) for name in v.__slots__}
    if isinstance(v, (genpy.Time, genpy.Duration)):
        return "%d.%09d" % (v.secs, v.nsecs)
    if isinstance(v, bytes):
        return base64.b64encode(v).decode()
    if isinstance(v, (list, tuple)):
        return [fields(x) for x in v]
    return v


def convert(path):
    start = time.perf_counter()
    with open("/dev/null", "w") as out, rosbag.Bag(path) as bag:
        for topic, msg, t in bag.read_messages():
            line = {"topic": topic, "sequence": 0, "log_time": t.to_sec(), "publish_time": t.to_sec(),
                    "data": fields(msg)}
            out.write(json.dumps(line, separators=(",", ":")) + "\n")
    print(time.perf_counter() - start)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    else:
        convert(sys.argv[2])
