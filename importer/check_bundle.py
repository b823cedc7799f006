"""Checks the built bundle as the indexing service reads it: Info.plist through plistlib, the
schema through xmllint, and the plug-in's dynamic symbols through nm."""
import os
import plistlib
import subprocess
import sys

FACTORY = "675EC679-0E71-4A8C-8A00-7F01C7412BA5"
IMPORTER_TYPE = "8B08C4BF-415B-11D8-B3F9-0003936726FC"
KEYS = ["dev_quorvane_zantor_mcap_" + k for k in ("topics", "schemas", "attachments", "metadata")]


def main():
    bundle, bundle_id, content_type = sys.argv[1:4]
    contents = os.path.join(bundle, "Contents")
    with open(os.path.join(contents, "Info.plist"), "rb") as f:
        info = plistlib.load(f)
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append(f"{what}: {got!r}, expected {want!r}")

    expect("CFBundleIdentifier", info.get("CFBundleIdentifier"), bundle_id)
    expect("CFPlugInFactories", info.get("CFPlugInFactories"), {FACTORY: "MCAPImporterPluginFactory"})
    expect("CFPlugInTypes", info.get("CFPlugInTypes"), {IMPORTER_TYPE: [FACTORY]})
    types = info.get("UTImportedTypeDeclarations", [])
    expect("imported types", [t.get("UTTypeIdentifier") for t in types], [content_type])
    expect("conformance", [t.get("UTTypeConformsTo") for t in types], [["public.data"]])
    plugin = os.path.join(contents, "MacOS", info.get("CFBundleExecutable", "?"))
    if not os.path.isfile(plugin):
        problems.append(f"no plug-in at {plugin}")
    else:
        nm = subprocess.run(["nm", "-D", "--defined-only", plugin], capture_output=True, text=True, check=True)
        symbols = [line.split()[-1] for line in nm.stdout.splitlines() if line.strip()]
        expect("exported symbols", symbols, ["MCAPImporterPluginFactory"])

    schema = os.path.join(contents, "Resources", "schema.xml")
    lint = subprocess.run(["xmllint", "--noout", schema], capture_output=True, text=True)
    if lint.returncode != 0:
        problems.append("xmllint: " + lint.stderr.strip())
    else:
        import xml.etree.ElementTree as ET
        root = ET.parse(schema).getroot()
        attrs = {a.get("name"): a.attrib for a in root.iter("attribute")}
        expect("schema attributes", sorted(attrs), sorted(KEYS))
        for k in KEYS:
            a = attrs.get(k, {})
            expect(k, (a.get("multivalued"), a.get("type")), ("true", "CFString"))
        expect("schema types", [t.get("name") for t in root.iter("type")], [content_type])

    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
