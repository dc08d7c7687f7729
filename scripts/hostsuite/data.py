"""The hosts and the suite's settings, read from deploy/hosts.toml and checked
as they are read: an unknown field, a known failure of no check or one
without its symptom stops everything that reads the file."""

import os
import pathlib
import re
import tomllib
from dataclasses import dataclass, field

PROJECT = pathlib.Path(__file__).resolve().parents[2]
HOSTS_FILE = PROJECT / "deploy" / "hosts.toml"

FIELDS = {
    "packages": list, "server": str, "covered": str, "limit_why": str, "raise_with": str,
    "prefix": str, "longest": int, "beyond": (int, str), "software": str, "short_body": str,
    "wide_burst": bool, "notes": str, "under_load": str, "keeps_root": str,
    "start_seconds": int, "burst_requests": int, "fetch": str, "windows": bool,
    "starts_windows_process": bool, "cannot_start": str, "known": dict, "protocols": list, "no_tls": str,
}
# What a host may serve besides plain HTTP/1.x (its protocols): HTTP/1.1
# over TLS, HTTP/2 over TLS, HTTP/2 in the clear by prior knowledge, and
# HTTP/3 over QUIC.
PROTOCOLS = ("https", "h2", "h2c", "h3")


class DataError(Exception):
    pass


@dataclass(frozen=True)
class Known:
    what: str
    symptom: re.Pattern
    sometimes: bool
    # How often, for one that comes now and then: as it was measured.
    rate: str = ""
    # The host's Debian package and version it was seen with.
    version: str = ""
    # How the program ends where the host's failure ends it (its write cut
    # off, the host killing it): a regular expression over "ended 1",
    # "killed by signal 9", "still running"; None: the program does its part.
    program: re.Pattern = None
    # "program = 'not run'": the host refuses before it starts the program,
    # which then must not run at all in that check.
    not_run: bool = False


@dataclass
class Host:
    name: str
    fields: dict
    known: dict = field(default_factory=dict)

    def __getattr__(self, key):
        if key not in FIELDS:
            raise AttributeError(key)
        return self.fields.get(key)

    @property
    def url_path(self):
        return (self.fields.get("prefix") or "/") + "Quillorand.exe"


@dataclass
class Suite:
    settings: dict
    hosts: dict

    def __getattr__(self, key):
        try:
            return self.settings[key]
        except KeyError:
            raise AttributeError(key) from None

    def linux_hosts(self):
        return [host for host in self.hosts.values() if not host.windows]

    def windows_hosts(self):
        return [host for host in self.hosts.values() if host.windows]

    def checks_of(self, host):
        """The checks a host goes through, in their order: not those that
        can never be made of it (a host that keeps root has no user of its
        own to check)."""
        checks = list(self.checks)
        if host.windows:
            checks += list(self.windows_checks)
        checks += [f"{protocol}/{check}" for protocol in host.protocols or () for check in self.settings.get("protocol_checks", [])]
        if host.keeps_root:
            checks.remove("program_user")
        return checks

    def start_seconds_of(self, host):
        return host.start_seconds or self.settings["start_seconds"]

    def burst_of(self, host):
        """The burst's requests and connections."""
        if host.windows:
            return self.windows_burst_requests, self.windows_burst_connections
        requests = host.burst_requests or self.burst_requests
        return requests, self.wide_burst_connections if host.wide_burst else self.burst_connections

    def soak_of(self, host):
        """The soak's seconds, connections (a list) and most requests a
        connection count, the environment's settings first."""
        seconds = float(os.environ.get("SOAK_SECONDS", self.soak_seconds))
        connections = [int(word) for word in os.environ.get("SOAK_CONNECTIONS", "").split()] or list(
            self.windows_soak_connections if host.windows else self.soak_connections)
        return seconds, connections, os.environ.get("SOAK_REQUESTS")


def _host(name, values, checks, protocol_checks):
    for protocol in values.get("protocols", []):
        if protocol not in PROTOCOLS:
            raise DataError(f"host {name} names an unknown protocol {protocol}")
    checks = checks | {f"{protocol}/{check}" for protocol in values.get("protocols", []) for check in protocol_checks}
    for key, value in values.items():
        kind = FIELDS.get(key)
        if kind is None:
            raise DataError(f"host {name} has an unknown field {key}")
        if not isinstance(value, kind):
            raise DataError(f"host {name}'s {key} is not a {getattr(kind, '__name__', kind)}")
    known = {}
    for check, entry in values.get("known", {}).items():
        if check not in checks:
            raise DataError(f"host {name} names a known failure of no check: {check}")
        if not entry.get("symptom"):
            raise DataError(f"host {name}'s known failure of {check} has no symptom")
        unknown = set(entry) - {"what", "symptom", "sometimes", "rate", "version", "program"}
        if unknown:
            raise DataError(f"host {name}'s known failure of {check} has unknown fields {sorted(unknown)}")
        if not entry.get("version"):
            raise DataError(f"host {name}'s known failure of {check} names no version it was seen with")
        if entry.get("sometimes") and not entry.get("rate"):
            raise DataError(f"host {name}'s known failure of {check} comes now and then, at no rate")
        not_run = entry.get("program") == "not run"
        try:
            program = re.compile(entry["program"]) if entry.get("program") and not not_run else None
            symptom = re.compile(entry["symptom"])
        except re.error as error:
            raise DataError(f"host {name}'s known failure of {check}: not a regular expression: {error}") from None
        known[check] = Known(entry.get("what", ""), symptom, bool(entry.get("sometimes")), entry.get("rate", ""),
                             entry["version"], program, not_run)
    fields = dict(values)
    fields.pop("known", None)
    if "cannot_start" in fields:
        try:
            re.compile(fields["cannot_start"])
        except re.error as error:
            raise DataError(f"host {name}'s cannot_start is not a regular expression: {error}") from None
    return Host(name, fields, known)


def load(path=HOSTS_FILE):
    with open(path, "rb") as file:
        data = tomllib.load(file)
    settings = data["suite"]
    checks = set(settings["checks"]) | set(settings["windows_checks"])
    hosts = {name: _host(name, values, checks, settings.get("protocol_checks", [])) for name, values in data["hosts"].items()}
    return Suite(settings, hosts)
