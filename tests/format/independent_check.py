#!/usr/bin/env python3
"""Checks model files against a reader and a writer that share no code with the program:
Python's standard library for gzip, Base64, HMAC-SHA256 and JSON, and the openssl command
line for AES-128-CBC.

Usage: independent_check.py <zpk_tool> <model_service_tool>
       (the openssl program from $OPENSSL or the path)

1. The program writes a record; this script undoes every layer itself and compares.
2. This script writes a record; the program must read it back unchanged.
3. A file this script writes under another key, or with one changed byte, is refused.
4. The Models tab's save writes a model; this script reads it and finds the model's record.
5. This script writes that record; the Models tab's load builds the same model from it.
"""

import base64
import hashlib
import hmac
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import zlib

TOOL = sys.argv[1] if len(sys.argv) == 3 else None
SERVICE = sys.argv[2] if len(sys.argv) == 3 else None
OPENSSL = os.environ.get("OPENSSL", "openssl")
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)
    return condition


def openssl_aes(mode, key16, iv, data):
    result = subprocess.run(
        [OPENSSL, "enc", mode, "-aes-128-cbc", "-K", key16.hex(), "-iv", iv.hex()],
        input=data, capture_output=True, check=False)
    if result.returncode != 0:
        raise RuntimeError("openssl enc failed: " + result.stderr.decode(errors="replace"))
    return result.stdout


def run_tool(key_text, *args, program=None):
    env = dict(os.environ, TAVREL_MODEL_KEY=key_text)
    return subprocess.run([program or TOOL, *args], env=env, capture_output=True, check=False)


def pairs(text):
    """JSON with every object as a list of (key, value) pairs, so order is compared too."""
    return json.loads(text, object_pairs_hook=list)


def without_picture_paths(value):
    """A record read with pairs(), without its image_path members."""
    if isinstance(value, list):
        return [without_picture_paths(item) for item in value
                if not (isinstance(item, tuple) and item[0] == "image_path")]
    if isinstance(value, tuple):
        return (value[0], without_picture_paths(value[1]))
    return value


def module(ident, title, picture):
    return {
        "id": ident,
        "window_title": title,
        "module_window": {"type_combo": 1, "XCoord_spinbox": 640, "precision_spinbox": 0.8,
                          "text_line_edit": "C:/path/with/slashes \"quoted\"",
                          "image_filename": "4f9c.png", "image_bin": picture},
        "model_options": {},
        "children": [],
    }


def sample_record(salt):
    picture = base64.b64encode(hashlib.sha256(salt).digest() * 300).decode("ascii")
    root = module(0, "Root \u00e9t\u00e9 \u20ac \U0001F600", picture)
    # Variables added as z, a, m.
    root["model_options"] = {
        "z": {"name": "z", "default": 3.0},
        "a": {"name": "a", "default": 12.5},
        "m": {"name": "m", "default": 0.07},
    }
    child = module(1, "Child\ttab", picture[:40])
    child["children"].append(module(2, "Grandchild", ""))
    root["children"].append(child)
    return root


def decode_file(data, key):
    """Undoes the layers of a model file, checking each; returns (json_text, timestamp)."""
    check(data[:3] == b"\x1f\x8b\x08", "file starts with a gzip deflate header")
    inflater = zlib.decompressobj(wbits=31)
    content = inflater.decompress(data) + inflater.flush()
    check(inflater.eof, "gzip member is complete")
    check(inflater.unused_data == b"", "nothing after the gzip member")

    check(re.fullmatch(rb"[A-Za-z0-9+/]*={0,2}", content) is not None and len(content) % 4 == 0,
          "content is padded standard Base64 without line breaks")
    token = base64.b64decode(content, validate=True)
    check(base64.b64encode(token) == content, "content is canonical Base64")

    check(re.fullmatch(rb"[A-Za-z0-9_-]*={0,2}", token) is not None and len(token) % 4 == 0,
          "token is padded URL-safe Base64")
    raw = base64.urlsafe_b64decode(token)
    check(base64.urlsafe_b64encode(raw) == token, "token text is canonical")
    check(len(raw) >= 73 and (len(raw) - 57) % 16 == 0, "token length")
    check(raw[0] == 0x80, "token version 0x80")
    timestamp = int.from_bytes(raw[1:9], "big")
    iv, ciphertext, mac = raw[9:25], raw[25:-32], raw[-32:]
    expected_mac = hmac.new(key[:16], raw[:-32], hashlib.sha256).digest()
    check(hmac.compare_digest(mac, expected_mac), "HMAC-SHA256 under the key's first half")
    plaintext = openssl_aes("-d", key[16:], iv, ciphertext)
    return plaintext, timestamp


def encode_file(text, key, timestamp):
    iv = os.urandom(16)
    ciphertext = openssl_aes("-e", key[16:], iv, text)
    signed = b"\x80" + timestamp.to_bytes(8, "big") + iv + ciphertext
    raw = signed + hmac.new(key[:16], signed, hashlib.sha256).digest()
    content = base64.b64encode(base64.urlsafe_b64encode(raw))
    return zlib_gzip(content)


def zlib_gzip(content):
    deflater = zlib.compressobj(9, zlib.DEFLATED, 31)
    return deflater.compress(content) + deflater.flush()


def main():
    if TOOL is None:
        print(__doc__)
        return 2
    key = os.urandom(32)
    key_text = base64.urlsafe_b64encode(key).decode("ascii")

    with tempfile.TemporaryDirectory() as folder:
        # 1. The program writes, this script reads.
        record = sample_record(b"written by the program")
        expected_text = json.dumps(record)
        source = os.path.join(folder, "record.json")
        written = os.path.join(folder, "written.zpk")
        with open(source, "w", encoding="ascii") as f:
            f.write(expected_text)
        before = int(time.time())
        result = run_tool(key_text, "encode", source, written)
        after = int(time.time())
        if check(result.returncode == 0, "program writes a file: " + result.stderr.decode()):
            with open(written, "rb") as f:
                plaintext, timestamp = decode_file(f.read(), key)
            check(before - 1 <= timestamp <= after + 1,
                  "token time is the time of writing, big-endian (%d)" % timestamp)
            check(plaintext.isascii(), "JSON text is pure ASCII")
            check(plaintext.decode("ascii", errors="replace") == expected_text,
                  "JSON text is the record in its order with the usual separators")
            check(pairs(plaintext)[3][0] == "model_options"
                  and [k for k, _ in pairs(plaintext)[3][1]] == ["z", "a", "m"],
                  "variables keep the order z, a, m")

        # 2. This script writes (an old file: the age of a token is not checked), the
        # program reads.
        record = sample_record(b"written by the check")
        text = json.dumps(record)
        foreign = os.path.join(folder, "foreign.zpk")
        with open(foreign, "wb") as f:
            f.write(encode_file(text.encode("utf-8"), key, int(time.time()) - 10 * 365 * 86400))
        decoded = os.path.join(folder, "decoded.json")
        result = run_tool(key_text, "decode", foreign, decoded)
        if check(result.returncode == 0, "program reads a file written here: "
                 + result.stderr.decode()):
            with open(decoded, "rb") as f:
                back = f.read()
            check(pairs(back) == pairs(text), "program reads back the same record in order")
            check(back == text.encode("ascii"), "program writes the same JSON text again")

        # 3. Another key, and one changed byte, are refused.
        other = os.path.join(folder, "other.zpk")
        with open(other, "wb") as f:
            f.write(encode_file(text.encode("utf-8"), os.urandom(32), int(time.time())))
        result = run_tool(key_text, "decode", other, decoded)
        check(result.returncode == 1, "a file under another key is refused")

        with open(foreign, "rb") as f:
            plaintext_file = f.read()
        inflater = zlib.decompressobj(wbits=31)
        content = inflater.decompress(plaintext_file)
        raw = bytearray(base64.urlsafe_b64decode(base64.b64decode(content)))
        raw[30] ^= 0x01
        changed = os.path.join(folder, "changed.zpk")
        with open(changed, "wb") as f:
            f.write(zlib_gzip(base64.b64encode(base64.urlsafe_b64encode(bytes(raw)))))
        result = run_tool(key_text, "decode", changed, decoded)
        check(result.returncode == 1, "a file with a changed byte is refused")

        # 4. The save of the Models tab writes, this script reads.
        saved = os.path.join(folder, "saved.zpk")
        exported = os.path.join(folder, "exported.json")
        result = run_tool(key_text, "store", saved, exported, program=SERVICE)
        if check(result.returncode == 0, "the store saves a model: " + result.stderr.decode()):
            with open(saved, "rb") as f:
                plaintext, _ = decode_file(f.read(), key)
            with open(exported, "rb") as f:
                expected = f.read()
            check(plaintext == expected, "the saved file holds the model's record as exported")
            check(len(pairs(plaintext)[-1][1]) == 2, "the saved record holds the root's two children")

            # 5. This script writes the record, the Models tab's load reads it.
            handmade = os.path.join(folder, "handmade.zpk")
            with open(handmade, "wb") as f:
                f.write(encode_file(expected, key, int(time.time())))
            reloaded = os.path.join(folder, "reloaded.json")
            result = run_tool(key_text, "load", handmade, reloaded, program=SERVICE)
            if check(result.returncode == 0, "the load takes a file written here: "
                     + result.stderr.decode()):
                with open(reloaded, "rb") as f:
                    check(without_picture_paths(pairs(f.read())) == without_picture_paths(pairs(expected)),
                          "the loaded model exports the same record (a module whose panels are not"
                          " built yet writes its picture path as \"\")")

    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
