"""Writes a self-signed certificate for 127.0.0.1 that expired in 2020.

  make_expired_cert.py CERT KEY
"""
import sys
import warnings

warnings.simplefilter("ignore")
from OpenSSL import crypto  # noqa: E402

key = crypto.PKey()
key.generate_key(crypto.TYPE_RSA, 2048)
cert = crypto.X509()
cert.set_version(2)
cert.set_serial_number(2020)
cert.get_subject().CN = "localhost"
cert.set_issuer(cert.get_subject())
cert.set_notBefore(b"20200101000000Z")
cert.set_notAfter(b"20200201000000Z")
cert.add_extensions([crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1,DNS:localhost")])
cert.set_pubkey(key)
cert.sign(key, "sha256")
with open(sys.argv[1], "wb") as f:
    f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
with open(sys.argv[2], "wb") as f:
    f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
