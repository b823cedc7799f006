#!/usr/bin/python3
"""Makes descriptor sets and encoded messages with protoc, with the JSON each message should give.

Usage: make_protobuf_fixtures.py PROTO_DIR OUTDIR

Writes OUTDIR/NAME.desc (protoc --include_imports --descriptor_set_out) for each .proto of PROTO_DIR
and OUTDIR/cases.tsv, one case a line with five tab-separated fields: the label, the descriptor set
file name, the message type, the hex of the message that protoc --encode made from the text below,
and the expected JSON text.
"""

import os
import subprocess
import sys

PROTOC = "protoc"

POINT_ANY = "[type.googleapis.com/qv.common.Point] { x: 1 y: -2.5 }"

CASES = [
    # label, root file, message type, text format input, expected JSON
    ("defaults are left out", "scalars", "qv.test.Scalars",
     'b_field: 0 text: "" blob: "" real64: 0 color: COLOR_UNSPECIFIED', "{}"),
    ("json names in byte order", "scalars", "qv.test.Scalars",
     "b_field: 1 a_field: 2", '{"aField":2,"bField":1}'),
    ("64-bit integers as strings", "scalars", "qv.test.Scalars",
     "i64: 5 u64: 18446744073709551615 s64: -9223372036854775808 f64: 7 sf64: -7",
     '{"f64":"7","i64":"5","s64":"-9223372036854775808","sf64":"-7","u64":"18446744073709551615"}'),
    ("32-bit integers as numbers", "scalars", "qv.test.Scalars",
     "a_field: -5 u32: 4294967295 s32: -2147483648 fx32: 9 sfx32: -9",
     '{"aField":-5,"fx32":9,"s32":-2147483648,"sfx32":-9,"u32":4294967295}'),
    ("bool, text and bytes", "scalars", "qv.test.Scalars",
     r'flag: true text: "h\303\251 \"q\"\n\001" blob: "\001\002\003"',
     '{"blob":"AQID","flag":true,"text":"h\u00e9 \\"q\\"\\n\\u0001"}'),
    ("floats widened, doubles shortest", "scalars", "qv.test.Scalars",
     "real32: 0.1 real64: 1e16 samples: [1, 0.5, -0, 1e-7, 0.00001, 1e15, 1234.5e30]",
     '{"real32":0.10000000149011612,"real64":1e16,'
     '"samples":[1.0,0.5,-0.0,1e-7,0.00001,1000000000000000.0,1.2345e33]}'),
    ("not a number and infinities", "scalars", "qv.test.Scalars",
     "nan_value: nan samples: [inf, -inf]", '{"nanValue":"NaN","samples":["Infinity","-Infinity"]}'),
    ("enums by name, unknown numbers as numbers", "scalars", "qv.test.Scalars",
     "color: 7 colors: [RED, 5, GREEN]", '{"color":7,"colors":["RED",5,"GREEN"]}'),
    ("json_name option", "scalars", "qv.test.Scalars", 'renamed: "r"', '{"custom_name":"r"}'),
    ("oneof member set to its default", "scalars", "qv.test.Scalars", 'name: ""', '{"name":""}'),
    ("oneof number zero", "scalars", "qv.test.Scalars", "number: 0", '{"number":0}'),
    ("oneof message", "scalars", "qv.test.Scalars", "where {}", '{"where":{}}'),
    ("proto3 optional set to zero", "scalars", "qv.test.Scalars", "maybe: 0", '{"maybe":0}'),
    ("nested and repeated messages", "scalars", "qv.test.Scalars",
     'origin { x: 1.5 } path { x: 1 } path { y: 2 } tags: ["b", "a"]',
     '{"origin":{"x":1.5},"path":[{"x":1.0},{"y":2.0}],"tags":["b","a"]}'),
    ("maps keyed by their key text", "scalars", "qv.test.Scalars",
     'counts { key: "b" value: 5 } counts { key: "a" value: -1 } by_id { key: -1 value { x: 1 } } '
     'by_id { key: 10 value {} } by_flag { key: true value: "yes" } by_flag { key: false value: "" }',
     '{"byFlag":{"false":"","true":"yes"},"byId":{"-1":{"x":1.0},"10":{}},"counts":{"a":"-1","b":"5"}}'),
    ("timestamps and durations", "known", "qv.test.Known",
     "at { seconds: 1700000000 nanos: 500000000 } took { seconds: -1 nanos: -500000000 }",
     '{"at":"2023-11-14T22:13:20.500Z","took":"-1.500s"}'),
    ("timestamp and duration precision", "known", "qv.test.Known",
     "at { seconds: -62135596800 nanos: 1000 } took { nanos: 1 } "
     "packs { [type.googleapis.com/google.protobuf.Timestamp] { seconds: 253402300799 nanos: 999999999 } } "
     "packs { [type.googleapis.com/google.protobuf.Duration] { seconds: 5 } }",
     '{"at":"0001-01-01T00:00:00.000001Z","packs":['
     '{"@type":"type.googleapis.com/google.protobuf.Timestamp","value":"9999-12-31T23:59:59.999999999Z"},'
     '{"@type":"type.googleapis.com/google.protobuf.Duration","value":"5s"}],"took":"0.000000001s"}'),
    ("struct, value and list value", "known", "qv.test.Known",
     'doc { fields { key: "n" value { null_value: NULL_VALUE } } '
     'fields { key: "k" value { number_value: 1 } } '
     'fields { key: "l" value { list_value { values { string_value: "s" } values { bool_value: true } } } } '
     'fields { key: "o" value { struct_value { fields { key: "z" value { number_value: 0.5 } } } } } } '
     'anything { string_value: "v" } list { values { number_value: 2 } }',
     '{"anything":"v","doc":{"k":1.0,"l":["s",true],"n":null,"o":{"z":0.5}},"list":[2.0]}'),
    ("wrappers", "known", "qv.test.Known",
     'big { value: 5 } ratio { value: 0.25 } label {} ok {} raw { value: "\\001\\002\\003" } '
     "small { value: 3 } f { value: 1.5 }",
     '{"big":"5","f":1.5,"label":"","ok":false,"ratio":0.25,"raw":"AQID","small":3}'),
    ("any, field mask and empty", "known", "qv.test.Known",
     "packed { %s } mask { paths: \"foo_bar\" paths: \"baz\" } nothing {} "
     "packs { [type.googleapis.com/google.protobuf.Empty] {} } "
     "packs { [type.googleapis.com/google.protobuf.Any] { %s } } packs {}" % (POINT_ANY, POINT_ANY),
     '{"mask":"fooBar,baz","nothing":{},"packed":{"@type":"type.googleapis.com/qv.common.Point","x":1.0,"y":-2.5},'
     '"packs":[{"@type":"type.googleapis.com/google.protobuf.Empty"},'
     '{"@type":"type.googleapis.com/google.protobuf.Any",'
     '"value":{"@type":"type.googleapis.com/qv.common.Point","x":1.0,"y":-2.5}},{}]}'),
    ("proto2 fields with presence and extensions", "legacy", "qv.legacy.Old",
     "id: 0 zero: 0 numbers: [1, 2] [qv.legacy.extra]: 3",
     '{"[qv.legacy.extra]":3,"id":0,"numbers":[1,2],"zero":0}'),
]


def main():
    proto_dir, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    for name in sorted(os.listdir(proto_dir)):
        if name.endswith(".proto"):
            subprocess.run([PROTOC, "-I", proto_dir, "--include_imports",
                            "--descriptor_set_out=" + os.path.join(out_dir, name[:-6] + ".desc"), name],
                           check=True, cwd=proto_dir)
    lines = []
    for label, root, message_type, text, expect in CASES:
        encoded = subprocess.run([PROTOC, "-I", proto_dir, "--encode=" + message_type, root + ".proto"],
                                 input=text.encode(), stdout=subprocess.PIPE, check=True, cwd=proto_dir).stdout
        lines.append("\t".join([label, root + ".desc", message_type, encoded.hex(), expect]))
    with open(os.path.join(out_dir, "cases.tsv"), "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
