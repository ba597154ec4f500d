#!/usr/bin/python3
"""Independent reader and writer of AE streams, for cross-checking.

    ae_stream.py encrypt|decrypt MODE INFILE OUTFILE

The password comes from the environment (VX_AE_PASSWORD_HEX, hexadecimal),
never from the command line. MODE 1, 2, 3 is AES-128/192/256; 0 chooses by
the password's length (under 32 bytes 1, 48 or more 3, else 2). A stream is
salt, 2-byte verifier, AES in counter mode (the counter is a 64-bit
little-endian number in bytes 0-7, starting at 1), and the first 10 bytes
of HMAC-SHA1 over the ciphertext. VX_AE_SALT_HEX fixes the salt (for known
answers). decrypt exits with 1 when the verifier or the code do not match.
"""
import hmac
import os
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def key_mode(mode, password):
    if mode in (1, 2, 3):
        return mode
    n = len(password)
    return 1 if n < 32 else 3 if n >= 48 else 2


def derive(password, salt, mode):
    key_len = 8 + 8 * mode
    kdf = PBKDF2HMAC(algorithm=hashes.SHA1(), length=2 * key_len + 2, salt=salt, iterations=1000)
    out = kdf.derive(password)
    return out[:key_len], out[key_len:2 * key_len], out[2 * key_len:]


def ctr_xor(aes_key, data):
    blocks = (len(data) + 15) // 16
    counters = b"".join(struct.pack("<QQ", i, 0) for i in range(1, blocks + 1))
    enc = Cipher(algorithms.AES(aes_key), modes.ECB()).encryptor()
    stream = (enc.update(counters) + enc.finalize())[:len(data)]
    x = int.from_bytes(data, "little") ^ int.from_bytes(stream, "little")
    return x.to_bytes(len(data), "little")


def main():
    action, mode, src, dst = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    password = bytes.fromhex(os.environ.get("VX_AE_PASSWORD_HEX", ""))[:128]
    mode = key_mode(mode, password)
    salt_len = 4 + 4 * mode
    with open(src, "rb") as f:
        data = f.read()
    if action == "encrypt":
        salt = bytes.fromhex(os.environ["VX_AE_SALT_HEX"]) if "VX_AE_SALT_HEX" in os.environ else os.urandom(salt_len)
        assert len(salt) == salt_len
        aes_key, mac_key, verifier = derive(password, salt, mode)
        cipher = ctr_xor(aes_key, data)
        code = hmac.new(mac_key, cipher, "sha1").digest()[:10]
        out = salt + verifier + cipher + code
    elif action == "decrypt":
        if len(data) < salt_len + 12:
            sys.exit("stream too short")
        salt, verifier = data[:salt_len], data[salt_len:salt_len + 2]
        cipher, code = data[salt_len + 2:-10], data[-10:]
        aes_key, mac_key, expected = derive(password, salt, mode)
        if verifier != expected:
            sys.exit("wrong password")
        if not hmac.compare_digest(hmac.new(mac_key, cipher, "sha1").digest()[:10], code):
            sys.exit("authentication failed")
        out = ctr_xor(aes_key, cipher)
    else:
        sys.exit("unknown action " + action)
    with open(dst, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
