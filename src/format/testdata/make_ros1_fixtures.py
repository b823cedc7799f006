#!/usr/bin/python3
"""Serializes ROS 1 messages with genpy and writes the JSON each should decode to.

Usage: make_ros1_fixtures.py OUT.tsv

Each line holds four tab-separated fields: the schema name, the hex of the full message definition,
the hex of the serialized message, and the expected JSON text. The expectation is computed here from
the genpy message objects (or, for bytes patched after serialization, from the bytes themselves), so
the decoder is checked against an independent walk of the message genpy deserializes.
"""

import base64
import io
import json
import math
import struct
import sys
from decimal import Decimal

import genpy
from geometry_msgs.msg import PoseStamped, TwistWithCovarianceStamped
from sensor_msgs.msg import (CameraInfo, CompressedImage, Image, Imu, JointState, NavSatFix, PointCloud2,
                             PointField)
from std_msgs.msg import (Bool, Char, Duration, Float32, Float64, Float64MultiArray, Header, Int8MultiArray,
                          MultiArrayDimension, String, Time, UInt64)


def number(x):
    """Shortest digits that read back, positional, without ".0" for whole values."""
    if math.isnan(x):
        return '"NaN"'
    if math.isinf(x):
        return '"Infinity"' if x > 0 else '"-Infinity"'
    text = format(Decimal(repr(x)), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def seconds(total_ns):
    sign = "-" if total_ns < 0 else ""
    total_ns = abs(total_ns)
    return "%s%d.%09d" % (sign, total_ns // 1000000000, total_ns % 1000000000)


def text(s):
    return json.dumps(s, ensure_ascii=False)


BYTE_ARRAYS = ("uint8", "byte", "char")


def value(v, slot_type):
    if slot_type.endswith("]"):
        base = slot_type[:slot_type.index("[")]
        if base in BYTE_ARRAYS:
            raw = v if isinstance(v, (bytes, bytearray)) else bytes(v)
            return '"%s"' % base64.b64encode(raw).decode()
        return "[" + ",".join(value(item, base) for item in v) + "]"
    if slot_type == "bool":
        return "true" if v else "false"
    if slot_type in ("float32", "float64"):
        return number(v)
    if slot_type == "string":
        return text(v)
    if slot_type == "time":
        return seconds(v.secs * 1000000000 + v.nsecs)
    if slot_type == "duration":
        return seconds(v.secs * 1000000000 + v.nsecs)
    if isinstance(v, genpy.Message):
        return message(v)
    return str(int(v))


def message(m):
    fields = ("%s:%s" % (text(name), value(getattr(m, name), t)) for name, t in zip(m.__slots__, m._slot_types))
    return "{" + ",".join(fields) + "}"


def serialized(m):
    b = io.BytesIO()
    m.serialize(b)
    return b.getvalue()


CASES = []


def case(label, m, data=None, expect=None):
    """Without an explicit expectation, the message genpy reads back from its own bytes is walked."""
    if data is None:
        data = serialized(m)
    if expect is None:
        back = type(m)()
        back.deserialize(data)
        expect = message(back)
    CASES.append((label, m._type, m._full_text, data, expect))


def header(seq=7, secs=1700000000, nsecs=123456789, frame="base_link"):
    return Header(seq=seq, stamp=genpy.Time(secs, nsecs), frame_id=frame)


def build():
    imu = Imu(header=header())
    imu.orientation.x, imu.orientation.y, imu.orientation.z, imu.orientation.w = 0.1, -0.0, 1e21, 1e-7
    imu.orientation_covariance = [float("nan"), float("inf"), float("-inf"), 0.5, 1.0, -2.5, 1e23, 123456.789, 5e-324]
    imu.angular_velocity.x = 0.30000000000000004
    imu.linear_acceleration.z = -9.80665
    imu.linear_acceleration_covariance = [1.0 / 3.0] * 9
    case("imu", imu)

    pose = PoseStamped(header=header(seq=0, frame="map"))
    pose.pose.position.x, pose.pose.position.y = 1.5, -2.25
    pose.pose.orientation.w = 1.0
    case("pose stamped", pose)

    twist = TwistWithCovarianceStamped(header=header())
    twist.twist.covariance = [float(i) / 8 for i in range(36)]
    case("twist with covariance", twist)

    image = Image(header=header(), height=2, width=3, encoding="rgb8", is_bigendian=0, step=9)
    image.data = bytes(range(18))
    case("image", image)

    compressed = CompressedImage(header=header(), format="jpeg", data=bytes([0xFF, 0xD8, 0xFF, 0xE0, 1]))
    case("compressed image", compressed)
    case("empty uint8 array", CompressedImage(header=header(frame=""), format="", data=b""))

    cloud = PointCloud2(header=header(), height=1, width=2, is_bigendian=False, point_step=16, row_step=32,
                        is_dense=True)
    cloud.fields = [PointField(name="x", offset=0, datatype=PointField.FLOAT32, count=1),
                    PointField(name="intensity", offset=12, datatype=PointField.UINT16, count=1)]
    cloud.data = bytes(range(32))
    case("point cloud with constants", cloud)

    joints = JointState(header=header(), name=["elbow", "wrist \"roll\"", "tab\there", "ünïcødé ✓", "\x01"],
                        position=[0.0, 1.0, -1.0, 2.5, 1e300], velocity=[], effort=[float("nan")])
    case("joint state", joints)

    fix = NavSatFix(header=header(), latitude=48.858844, longitude=2.294351, altitude=-0.5,
                    position_covariance_type=NavSatFix.COVARIANCE_TYPE_APPROXIMATED)
    fix.status.status = -1
    fix.status.service = 0xFFFF
    case("nav sat fix", fix)

    info = CameraInfo(header=header(), height=480, width=640, distortion_model="plumb_bob")
    info.D = [0.1, -0.2, 0.0, 0.0, 0.05]
    info.K = [525.0, 0.0, 319.5, 0.0, 525.0, 239.5, 0.0, 0.0, 1.0]
    info.P = [float(i) for i in range(12)]
    info.roi.do_rectify = True
    case("camera info", info)

    layout = Int8MultiArray()
    layout.layout.dim = [MultiArrayDimension(label="rows", size=2, stride=4),
                         MultiArrayDimension(label="cols", size=2, stride=2)]
    layout.data = [-128, -1, 0, 127]
    case("int8 multi array", layout)
    case("float64 multi array", Float64MultiArray(data=[float("nan"), 1.5]))

    case("time", Time(data=genpy.Time(5, 7)))
    case("duration", Duration(data=genpy.Duration(-1, 500000000)))
    case("negative duration", Duration(data=genpy.Duration(-3, 0)))
    case("bool", Bool(data=True))
    case("char", Char(data=200))
    case("uint64", UInt64(data=2 ** 64 - 1))
    case("float32 widened", Float32(data=0.1))
    case("float64 zero", Float64(data=0.0))
    case("string", String(data="quote \" backslash \\ newline \n bell \x07 del \x7f"))

    # A time whose nanoseconds are a second or more: genpy keeps them normalised, so the bytes are
    # patched after serialization and the expectation follows from them.
    t = Time(data=genpy.Time(5, 0))
    raw = bytearray(serialized(t))
    struct.pack_into("<I", raw, 4, 2500000000)
    case("time with carried nanoseconds", t, bytes(raw), '{"data":%s}' % seconds(5 * 1000000000 + 2500000000))

    # Invalid UTF-8 in a string: patch placeholder bytes of the same length.
    s = String(data="a\u00e9b\u20acZZ")
    raw = serialized(s).replace("ZZ".encode(), b"\xe2\x82")
    raw = raw.replace("\u00e9".encode(), b"\xff\xfe")
    case("invalid utf-8 replaced", s, raw, '{"data":%s}' % text(raw[4:].decode("utf-8", "replace")))


def main():
    build()
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        for label, name, definition, data, expect in CASES:
            out.write("\t".join([label, name, definition.encode().hex(), data.hex(), expect]) + "\n")


if __name__ == "__main__":
    main()
