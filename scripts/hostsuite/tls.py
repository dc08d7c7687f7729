"""The certificate a host serves HTTPS with, made when the host starts: a
self-signed one for 127.0.0.1 and localhost, a day long, its key new each
time and readable by the host's own user alone (and both in one file for a
host that reads them so); the suite's clients trust
that certificate and nothing else. Java's servers read it as a PKCS #12
keystore, whose password is new each time too."""

import base64
import hashlib
import pathlib
import secrets
import shutil
import ssl
import subprocess

import template

FOLDER = "tls"


def paths(state):
    """The certificate, key, keystore and keystore password files of a host
    whose state folder is STATE."""
    folder = pathlib.Path(state) / FOLDER
    return {"CERT": folder / "cert.pem", "KEY": folder / "key.pem", "CERT_AND_KEY": folder / "cert-and-key.pem",
            "KEYSTORE": folder / "keystore.p12", "KEYSTORE_PASSWORD_FILE": folder / "keystore.password"}


def make(state):
    """A new certificate and key (and keystore) under STATE; returns the
    placeholders' values, the keystore's password among them."""
    files = paths(state)
    folder = files["CERT"].parent
    folder.mkdir(mode=0o700, exist_ok=True)
    password = secrets.token_hex(16)
    run = ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
           "-keyout", str(files["KEY"]), "-out", str(files["CERT"])]
    subprocess.run(run, check=True, capture_output=True)
    files["KEYSTORE_PASSWORD_FILE"].write_text(password)
    files["KEYSTORE_PASSWORD_FILE"].chmod(0o600)
    subprocess.run(["openssl", "pkcs12", "-export", "-in", str(files["CERT"]), "-inkey", str(files["KEY"]),
                    "-out", str(files["KEYSTORE"]), "-name", "host", "-passout",
                    f"file:{files['KEYSTORE_PASSWORD_FILE']}"], check=True, capture_output=True)
    # One file of both, for a host that reads them so (mini_httpd).
    files["CERT_AND_KEY"].write_bytes(files["CERT"].read_bytes() + files["KEY"].read_bytes())
    files["CERT"].chmod(0o644)
    for secret in ("KEY", "CERT_AND_KEY", "KEYSTORE"):
        files[secret].chmod(0o600)
    user = template.user()
    if user:
        # A host that reads its key after it has become its own user.
        for path in [folder] + list(files.values()):
            shutil.chown(path, user, user)
    # What Chromium is told to trust, the key's hash (HTTP/3's client).
    public = subprocess.run(["openssl", "x509", "-in", str(files["CERT"]), "-noout", "-pubkey"], check=True,
                            capture_output=True, text=True).stdout
    der = base64.b64decode("".join(line for line in public.splitlines() if not line.startswith("-----")))
    (folder / "spki.sha256").write_text(base64.b64encode(hashlib.sha256(der).digest()).decode() + "\n")
    values = {name: str(path) for name, path in files.items()}
    values["KEYSTORE_PASSWORD"] = password
    return values


def client_context(state, alpn):
    """A client's TLS settings: the host's certificate the one trusted, its
    name checked, ALPN offering ALPN (a list)."""
    context = ssl.create_default_context(cafile=str(paths(state)["CERT"]))
    context.set_alpn_protocols(alpn)
    return context


def spki(state):
    """The base64 SHA-256 of the certificate's public key."""
    return (pathlib.Path(state) / FOLDER / "spki.sha256").read_text().strip()
