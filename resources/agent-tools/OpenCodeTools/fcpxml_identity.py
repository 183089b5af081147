#!/usr/bin/env python3
"""Lists the assets of an FCPXML file as JSON: [{"id", "uid", "name", "src"}].

Usage: python3 fcpxml_identity.py FILE.fcpxml

The same identities the workspace tools compare before a proposal, for agents working in Python.
Standard library only.
"""

import json
import os
import sys
import xml.etree.ElementTree as ElementTree

MAX_BYTES = 256 * 1024 * 1024


def asset_identities(path):
    if not os.path.isfile(path):
        raise ValueError("Not a regular file, or not found: %s" % path)
    with open(path, "rb") as handle:
        data = handle.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise ValueError("%s is larger than %d bytes" % (path, MAX_BYTES))
    root = ElementTree.fromstring(data)
    identities = []
    for resources in root.findall("resources"):
        for asset in resources.findall("asset"):
            rep = asset.find("media-rep")
            src = rep.get("src") if rep is not None else asset.get("src")
            identities.append({"id": asset.get("id"), "uid": asset.get("uid"), "name": asset.get("name"), "src": src})
    return identities


def main(arguments):
    if len(arguments) != 1 or arguments[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if arguments and arguments[0] in ("-h", "--help") else 2
    try:
        identities = asset_identities(arguments[0])
    except (OSError, ValueError, ElementTree.ParseError) as error:
        print(json.dumps({"success": False, "error": str(error)}, indent=2))
        return 1
    print(json.dumps(identities, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
