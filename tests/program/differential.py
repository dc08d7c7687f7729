"""The program on musl against the same program on glibc: the pages and exit
statuses of both for thousands of generated requests must be the same
bytes. The requests are drawn from a fixed seed, and lean on what the two C
libraries could write differently: "%g" of averages with exponents, ties at
the sixth digit, 0/0 and wrap-around, long queries and many parameters,
bodies to read and drop, and the server variables set, empty or unset.

usage: python3 tests/program/differential.py PROGRAM TWIN [REQUESTS] [SEED]
       EMULATOR="qemu-aarch64 -L /usr/aarch64-linux-gnu" runs both under it"""

import concurrent.futures
import os
import random
import shlex
import subprocess
import sys

VARIABLES = ["REMOTE_ADDR", "REMOTE_HOST", "SERVER_SOFTWARE", "SERVER_NAME", "SERVER_PROTOCOL", "SERVER_PORT",
             "PATH_INFO", "HTTP_USER_AGENT", "HTTP_ACCEPT", "AUTH_TYPE", "SCRIPT_NAME", "LOGON_USER"]
# Values whose sums and counts give averages with exponents, ties at the
# sixth significant digit, negative zero, 0/0 and 32-bit wrap-around.
EDGES = ["0", "-0", "1", "-1", "2147483647", "-2147483648", "4294967296", "1234565", "1234575", "999999",
         "9999995", "12345675", "100000", "1000000", "-1000000", "187", "192", "5", "x", "", "+5", "1e3",
         "0x10", " 7", "007"]


def value(rng):
    kind = rng.random()
    if kind < 0.5:
        return rng.choice(EDGES)
    if kind < 0.8:
        return str(rng.randint(-2**31, 2**31 - 1))
    if kind < 0.9:
        return str(rng.randint(-10**6, 10**6) * 10**rng.randint(0, 3))
    return "".join(rng.choice("abc%=+&9-") for _ in range(rng.randint(0, 8)))


def request(rng):
    """An environment and a standard input."""
    count = rng.choice([0, 1, 2, 3, 5, 8, 16, 50, 200])
    names = ["x", "y", "num", "a", "b%26", "No+Name", ""]
    query = "&".join(f"{rng.choice(names)}{rng.randint(1, 300)}={value(rng)}" for _ in range(count))
    if rng.random() < 0.05:
        query += "&" + "a=1&" * rng.randint(100, 3000)
    environment = {"QUERY_STRING": query} if rng.random() < 0.95 else {}
    for name in VARIABLES:
        roll = rng.random()
        if roll < 0.6:
            environment[name] = rng.choice(["127.0.0.1", "localhost", "lighttpd/1.4.69", "/Quillorand.exe",
                                            "HTTP/1.1", "8080", "/a/b", "Mozilla/5.0 (X11; Linux x86_64)",
                                            "<b>&'\"", "caf\xe9"])
        elif roll < 0.7:
            environment[name] = ""
    body = b""
    method = rng.choice(["GET", "GET", "GET", "POST", "HEAD"])
    environment["REQUEST_METHOD"] = method
    if method == "POST":
        body = bytes(rng.randrange(256) for _ in range(rng.choice([0, 7, 100, 70000])))
        environment["CONTENT_LENGTH"] = rng.choice([str(len(body)), str(len(body)), "-1", "", "abc"])
        environment["CONTENT_TYPE"] = "application/x-www-form-urlencoded"
    return environment, body


EMULATOR = shlex.split(os.environ.get("EMULATOR", ""))


def run(program, environment, body):
    encoded = {key.encode(): item.encode("latin-1") for key, item in environment.items()}
    done = subprocess.run(EMULATOR + [program], env=encoded, input=body, capture_output=True)
    return done.returncode, done.stdout, done.stderr


def compare(programs, case):
    environment, body = case
    musl, glibc = (run(program, environment, body) for program in programs)
    return None if musl == glibc else (environment, musl, glibc)


def main(arguments):
    if len(arguments) < 2:
        print(__doc__.split("\n\n", 1)[1], file=sys.stderr)
        return 2
    programs = arguments[:2]
    count = int(arguments[2]) if len(arguments) > 2 else 2000
    rng = random.Random(int(arguments[3]) if len(arguments) > 3 else 1)
    cases = [request(rng) for _ in range(count)]
    differences = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for found in pool.map(lambda case: compare(programs, case), cases):
            if found:
                differences.append(found)
    for environment, musl, glibc in differences[:5]:
        print(f"FAIL: a different answer for {environment}:")
        print(f"  {programs[0]}: status {musl[0]}, {len(musl[1])} bytes, standard error {musl[2][:200]!r}")
        print(f"  {programs[1]}: status {glibc[0]}, {len(glibc[1])} bytes, standard error {glibc[2][:200]!r}")
    if differences:
        print(f"FAIL: {len(differences)} of {count} requests answered differently")
        return 1
    print(f"ok: {count} generated requests, the same pages and statuses from both programs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
