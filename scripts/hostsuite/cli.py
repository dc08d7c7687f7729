"""The host suite and the hosts' one supervisor.

usage: python3 scripts/hostsuite COMMAND ...
  --help               this text, on standard output
  run [--windows] PROGRAM [--host NAME]... [--check NAME]... [--captures DIR]
                       serves PROGRAM under each host (every Linux host, or
                       with --windows every Windows one, by default) and
                       makes its checks (all by default), one start a host;
                       with every host and check, then the host table too
  prepare HOST PROGRAM STATE CAPTURES [--windows]
                       serves PROGRAM under HOST, started and left running
                       (CTest's fixture for its checks): STATE records
                       where; what it passes for the host table goes into
                       CAPTURES
  check HOST CHECK STATE
                       one check against the host prepare left in STATE:
                       status 0 passed, 1 failed, 77 skipped
  finish STATE         stops the host prepare started in STATE
  start HOST ROOT STATE [--port PORT]
                       starts HOST serving ROOT (on a free port unless
                       given) and prints its port; stop STATE stops it
  serve HOST ROOT STATE PORT [TLS_PORT]
                       starts HOST (serving HTTPS on TLS_PORT, or a free
                       port, where it speaks TLS) and stays until it ends
                       (a failure) or until SIGINT, SIGTERM or SIGHUP, then
                       stops it
  launch NAME ROOT STATE PORT SECONDS -- COMMAND...
                       starts COMMAND as a host (its token in ROOT)
  stop STATE           stops what start or launch left in STATE
  programs STATE       how many of the program's processes that host runs
  free-port            prints a port nothing listens on
  port-taken PORT      status 0 when something listens on PORT or holds it
  port-allowed PORT    status 0 unless this user may not listen on PORT (a
                       port below the kernel's unprivileged start, not root)
  raw-get PORT TARGET OUT
                       a plain HTTP/1.0 GET with the suite's client: the
                       answer whole into OUT, its status printed
  table [--windows] CAPTURES [--update]
                       the host table from the captures a run kept, against
                       docs/hosts.md; --update rewrites its part (read the
                       diff)
  facts                docs/testing.md states the checks' settings as
                       deploy/hosts.toml has them
  deploy-table [--update]
                       docs/deploy.md's server table against the hosts'
                       data; --update rewrites it (read the diff)
  probe-limits [--windows] PROGRAM [HOST]...
                       finds each host's longest whole query and its answer
                       to one byte more (longest, beyond in deploy/hosts.toml)
  probe-timeouts PROGRAM [HOST]... [--hold SECONDS]
                       finds each host's answer to a body cut short, the
                       client silent for SECONDS (70) (short_body); the
                       hosts side by side
  list hosts|windows-hosts|tls-hosts|windows-servers|packages|table-checks|checks HOST
  field HOST FIELD     one field of a host's, as deploy/hosts.toml has it
                       (a list's items by spaces; prefix / unless set)
  name [--windows] SERVER
                       the host serve.sh --server SERVER means: a Linux
                       host's name, or with --windows lighttpd, civetweb or
                       go (or the host's own name); status 2 for none
  url HOST PORT        the program's URL under HOST on PORT"""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import client
import checks
import data
import deploy_table
import doc_cells
import probes
import runner
import supervisor
import table
import tls


def usage(message=None):
    """An error in one line and where the usage is; without one, the usage."""
    if message:
        print(f"hostsuite: {message} (usage: python3 scripts/hostsuite --help)", file=sys.stderr)
    else:
        print(__doc__.split("\n\n", 1)[1], file=sys.stderr)
    return 2


def host_of(suite, name):
    if name not in suite.hosts:
        raise SystemExit(f"hostsuite: no host {name} in deploy/hosts.toml")
    return suite.hosts[name]


def report(host, check, outcome, found):
    """As CTest shows a check: its outcome, then what it found."""
    if outcome == runner.PASSED:
        print(f"ok: {host} {check}")
    elif outcome == runner.SKIPPED:
        print(f"SKIP: {host} {check}: {found[0]}")
        return
    else:
        print(f"FAIL: {host} {check}")
    for line in found:
        print(f"  {line}")


def program_kind(path):
    """"windows" for a PE executable, "linux" for an ELF one, else None."""
    try:
        with open(path, "rb") as program:
            magic = program.read(4)
    except OSError:
        return None
    return "windows" if magic[:2] == b"MZ" else "linux" if magic == b"\x7fELF" else None


def command_run(suite, arguments):
    windows, program, hosts, wanted, captures = False, None, [], [], None
    rest = list(arguments)
    while rest:
        if rest[0] == "--windows":
            windows = True
            rest = rest[1:]
        elif rest[0] in ("--host", "--check", "--captures"):
            if len(rest) < 2:
                return usage(f"{rest[0]} needs a value")
            {"--host": hosts, "--check": wanted}.get(rest[0], []).append(rest[1])
            if rest[0] == "--captures":
                captures = rest[1]
            rest = rest[2:]
        elif rest[0].startswith("-") or program is not None:
            return usage(f"unknown argument {rest[0]}")
        else:
            program, rest = rest[0], rest[1:]
    if program is None:
        return usage("run needs the PROGRAM to serve")
    if not os.path.isfile(program) or not os.access(program, os.X_OK):
        return usage(f"{program} is not a built program: build the release program first "
                     "(cmake --preset release && cmake --build --preset release gives "
                     "build/release/Quillorand.exe; scripts/windows.sh --build-only, "
                     "build/windows/Quillorand.exe)")
    kind = program_kind(program)
    if kind == "windows" and not windows:
        return usage(f"{program} is a Windows program: serve it with --windows")
    if kind == "linux" and windows:
        return usage(f"{program} is a Linux program: --windows serves the Windows build")
    pool = suite.windows_hosts() if windows else suite.linux_hosts()
    for name in hosts:
        if name not in suite.hosts:
            return usage(f"no host {name} (hostsuite list hosts, hostsuite list windows-hosts)")
    chosen = [suite.hosts[name] for name in hosts] or pool
    for host in chosen:
        if host not in pool:
            return usage(f"{host.name} is {'not ' if windows else ''}a host of the Windows build"
                         f"{'' if windows else ' (--windows)'}")
    known_checks = {name for host in suite.hosts.values() for name in suite.checks_of(host)}
    for name in wanted:
        if name not in known_checks:
            return usage(f"no check {name} (hostsuite list checks HOST)")
    selected = {host.name: [name for name in wanted or suite.checks_of(host) if name in suite.checks_of(host)]
                for host in chosen}
    if not any(selected.values()):
        # A run of nothing proves nothing: never an "ok".
        print(f"FAILED: no check selected: {', '.join(selected)} "
              f"{'has' if len(selected) == 1 else 'have'} none of {', '.join(wanted)} "
              "(hostsuite list checks HOST)")
        return 2
    failed, unseen, stale = 0, [], []
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)  # a host's unprivileged user must reach the program
        captures = pathlib.Path(captures or pathlib.Path(work) / "captures").resolve()
        for host in chosen:
            names = selected[host.name]
            if not names:
                print(f"== {host.name} has none of the checks asked for")
                continue
            handle = pathlib.Path(work) / host.name
            try:
                running = runner.prepare(suite, host, program, handle, captures, windows)
            except (supervisor.StartError, subprocess.CalledProcessError) as error:
                print(f"FAIL: {host.name}: did not start: {error}")
                failed += len(names)
                runner.finish(handle)
                continue
            print(f"== {host.name} on port {running.port}", flush=True)
            _, state, settings = runner.attach(handle)
            try:
                for name in names:
                    outcome, found = runner.run_check(suite, host, name, state, running, settings)
                    report(host.name, name, outcome, found)
                    failed += outcome == runner.FAILED
                    unseen += [f"{host.name}/{name}" for line in found if line.startswith("not seen this run")]
                    stale += [f"{host.name}/{name}" for line in found if line.startswith("look at the known")]
                    sys.stdout.flush()
            finally:
                runner.finish(handle)
        if not hosts and not wanted:
            failed += table.check(suite, windows, captures) != 0
    # Known failures that come now and then, not seen: one never seen again
    # may be gone; one recorded with another version than installed, to
    # look at again.
    if unseen:
        print(f"known failures that come now and then, not seen this run: {len(unseen)} ({', '.join(unseen)})")
    if stale:
        print(f"known failures recorded with another version than is installed: {', '.join(stale)}")
    print(f"{'FAILED' if failed else 'ok'}: {failed} checks failed")
    return 1 if failed else 0


def command_prepare(suite, arguments):
    if len(arguments) not in (4, 5):
        return usage("prepare HOST PROGRAM STATE CAPTURES [--windows]")
    host = host_of(suite, arguments[0])
    try:
        running = runner.prepare(suite, host, arguments[1], arguments[2], arguments[3], arguments[4:] == ["--windows"])
    except (supervisor.StartError, subprocess.CalledProcessError) as error:
        print(f"FAIL: {host.name} did not start: {error}")
        runner.finish(arguments[2])
        return 1
    print(f"{host.name} serves on port {running.port}")
    return 0


def command_check(suite, arguments):
    if len(arguments) != 3:
        return usage("check HOST CHECK STATE")
    host = host_of(suite, arguments[0])
    name = arguments[1]
    if name not in suite.checks_of(host):
        return usage(f"{host.name} has no check {name}")
    try:
        running, state, settings = runner.attach(arguments[2])
    except FileNotFoundError:
        print(f"FAIL: {host.name} was not started for {name}: its fixture (servers/{host.name}/start) did not run"
              " or failed")
        return 1
    outcome, found = runner.run_check(suite, host, name, state, running, settings)
    report(host.name, name, outcome, found)
    return {runner.PASSED: 0, runner.SKIPPED: 77}.get(outcome, 1)


def command_finish(arguments):
    if len(arguments) != 1:
        return usage("finish STATE")
    alive = runner.finish(arguments[0])
    if alive is None:
        print("nothing to stop")
    elif alive:
        print("stopped the host")
    else:
        print("FAIL: the host had ended before its checks were over")
    return 1 if alive is False else 0


def command_start(suite, arguments):
    port = None
    if len(arguments) == 5 and arguments[3] == "--port":
        port = int(arguments[4])
    elif len(arguments) != 3:
        return usage("start HOST ROOT STATE [--port PORT]")
    host = host_of(suite, arguments[0])
    try:
        if port is None:
            running = supervisor.start_anywhere(suite, host, arguments[1], arguments[2])
        else:
            running = supervisor.start(suite, host, arguments[1], port, arguments[2])
    except supervisor.StartError as error:
        print(error, file=sys.stderr)
        return 1
    print(running.port)
    return 0


def command_serve(suite, arguments):
    if len(arguments) not in (4, 5) or not all(word.isdigit() for word in arguments[3:]):
        return usage("serve HOST ROOT STATE PORT [TLS_PORT]")
    host = host_of(suite, arguments[0])
    tls_port = int(arguments[4]) if len(arguments) == 5 else None
    stopping = []
    # A closed terminal (SIGHUP) stops it as Ctrl-C does: never a server
    # left holding the port.
    stop_signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    for sig in stop_signals:
        signal.signal(sig, lambda *_: stopping.append(True))
    try:
        running = supervisor.start(suite, host, arguments[1], int(arguments[3]), arguments[2], tls_port=tls_port)
    except supervisor.StartError as error:
        print(error, file=sys.stderr)
        return 1
    try:
        # h2c is HTTP/2 in the clear, on the plain port; the others on the TLS one.
        protocols = host.protocols or []
        plain = " (HTTP/1.1 and h2c)" if "h2c" in protocols else ""
        print(f"Serving http://127.0.0.1:{running.port}{host.url_path}?x=1&y=2{plain} under {host.name} "
              f"(Ctrl-C to stop)", flush=True)
        if running.tls_port:
            spoken = ", ".join(protocol for protocol in protocols if protocol not in ("https", "h2c"))
            print(f"and https://127.0.0.1:{running.tls_port}{host.url_path}?x=1&y=2"
                  f"{f' (HTTP/1.1 and {spoken})' if spoken else ''}, with a certificate made for this run: "
                  f"{readable_certificate(running.state)}", flush=True)
        while not stopping and running.running():
            time.sleep(0.2)
    finally:
        ended = not stopping
        # A second Ctrl-C must not cut the clean-up short.
        for sig in stop_signals:
            signal.signal(sig, signal.SIG_IGN)
        running.stop()
    if ended:
        print(f"{host.name} stopped on its own; its last log lines:", file=sys.stderr)
        for log in sorted(pathlib.Path(arguments[2]).glob("*.log")):
            print("".join(log.read_text(errors="replace").splitlines(keepends=True)[-20:]), file=sys.stderr)
        return 1
    return 0


def readable_certificate(state):
    """A copy of the host's certificate that any user may read, beside its
    state folder: run as root, that folder is the server user's own, and
    closed to others."""
    copy = pathlib.Path(state).parent / "certificate.pem"
    shutil.copyfile(tls.paths(state)["CERT"], copy)
    copy.chmod(0o644)
    return copy


def command_launch(arguments):
    if len(arguments) < 7 or arguments[5] != "--":
        return usage("launch NAME ROOT STATE PORT SECONDS -- COMMAND...")
    name, root, state, port, seconds = arguments[:5]
    try:
        running = supervisor.start_commands(name, [arguments[6:]], root, int(port), state, float(seconds))
    except supervisor.StartError as error:
        print(error, file=sys.stderr)
        return 1
    print(running.port)
    return 0


def command_stop(arguments):
    """Every host named is stopped, whatever the others' states hold."""
    for state in arguments:
        try:
            supervisor.RunningHost.load(state).stop()
        except (OSError, ValueError, KeyError):
            pass  # nothing this suite started there
    return 0


def hosts_named(suite, names, windows):
    """The hosts NAMES, every Linux host (or Windows one) for none."""
    pool = suite.windows_hosts() if windows else suite.linux_hosts()
    for name in names:
        if name not in [host.name for host in pool]:
            usage(f"no {'Windows ' if windows else ''}host {name}")
            raise SystemExit(2)
    return [suite.hosts[name] for name in names] or pool


def command_probe(suite, command, arguments):
    windows = command == "probe-limits" and "--windows" in arguments
    rest = [word for word in arguments if word != "--windows"] if command == "probe-limits" else list(arguments)
    hold = 70.0
    if command == "probe-timeouts" and "--hold" in rest:
        at = rest.index("--hold")
        try:
            hold = float(rest[at + 1])
        except (IndexError, ValueError):
            return usage("--hold needs a number of seconds")
        del rest[at:at + 2]
    if not rest or rest[0].startswith("-") or not os.path.isfile(rest[0]):
        return usage(f"{command} needs the PROGRAM to serve, a built one")
    kind = program_kind(rest[0])
    if kind != ("windows" if windows else "linux"):
        return usage(f"{rest[0]} is not a {'Windows' if windows else 'Linux'} program"
                     f"{' (probe-limits --windows serves the Windows build)' if kind == 'windows' else ''}")
    program, names = os.path.abspath(rest[0]), rest[1:]
    hosts = hosts_named(suite, names, windows)
    if command == "probe-limits":
        return probes.limits(suite, program, hosts, windows)
    return probes.timeouts(suite, program, hosts, hold)


def command_name(suite, arguments):
    """A Windows host is also known by its server's name (lighttpd,
    civetweb, go), as serve.sh --windows --server takes it."""
    windows = arguments[:1] == ["--windows"]
    rest = arguments[1:] if windows else arguments
    if len(rest) != 1:
        return usage("name [--windows] SERVER")
    pool = suite.windows_hosts() if windows else suite.linux_hosts()
    names = {host.server if windows else host.name: host.name for host in pool}
    if rest[0] in names or rest[0] in names.values():
        print(names.get(rest[0], rest[0]))
        return 0
    kind = "Windows server" if windows else "tested server"
    return usage(f"not a {kind}: {rest[0]} (servers: {' '.join(names)})")


def main(arguments):
    if not arguments:
        return usage()
    command, arguments = arguments[0], arguments[1:]
    if command in ("--help", "-h", "help"):
        print(__doc__.split("\n\n", 1)[1])
        return 0
    try:
        suite = data.load()
    except data.DataError as error:
        print(f"deploy/hosts.toml: {error}", file=sys.stderr)
        return 2
    if command == "list":
        what = arguments[0] if arguments else ""
        if what == "hosts":
            print(" ".join(host.name for host in suite.linux_hosts()))
        elif what == "windows-hosts":
            print(" ".join(host.name for host in suite.windows_hosts()))
        elif what == "tls-hosts":
            print(" ".join(host.name for host in suite.linux_hosts() if host.protocols))
        elif what == "packages":
            print(" ".join(sorted({package for host in suite.hosts.values() for package in host.packages or []})))
        elif what == "table-checks":
            print(" ".join(checks.TABLE_CHECKS))
        elif what == "windows-servers":
            print(" ".join(host.server for host in suite.windows_hosts()))
        elif what == "checks" and len(arguments) == 2:
            print(" ".join(suite.checks_of(host_of(suite, arguments[1]))))
        else:
            return usage("list hosts|windows-hosts|tls-hosts|windows-servers|packages|table-checks|checks HOST")
        return 0
    if command == "field" and len(arguments) == 2:
        host = host_of(suite, arguments[0])
        if arguments[1] not in data.FIELDS or arguments[1] == "known":
            return usage(f"no field {arguments[1]}")
        print(doc_cells.field_text(host, arguments[1]) or ("/" if arguments[1] == "prefix" else ""))
        return 0
    if command == "url" and len(arguments) == 2:
        if not arguments[1].isdigit() or not 0 < int(arguments[1]) < 65536:
            return usage(f"not a port number (1 to 65535): {arguments[1]}")
        print(f"http://127.0.0.1:{int(arguments[1])}{host_of(suite, arguments[0]).url_path}")
        return 0
    if command == "name":
        return command_name(suite, arguments)
    if command in ("probe-limits", "probe-timeouts"):
        return command_probe(suite, command, arguments)
    if command == "deploy-table":
        if arguments not in ([], ["--update"]):
            return usage("deploy-table [--update]")
        return deploy_table.check(suite, update=arguments == ["--update"])
    if command == "free-port":
        print(supervisor.free_port())
        return 0
    if command == "port-taken":
        return 0 if supervisor.port_taken(int(arguments[0])) else 1
    if command == "port-allowed":
        return 0 if supervisor.may_listen(int(arguments[0])) else 1
    if command == "raw-get" and len(arguments) == 3:
        answer = client.raw_get(int(arguments[0]), arguments[1])
        pathlib.Path(arguments[2]).write_bytes(answer)
        print(client.status_of(answer) or "")
        return 0
    if command == "table" and arguments:
        windows = arguments[0] == "--windows"
        rest = arguments[1:] if windows else arguments
        if len(rest) not in (1, 2) or rest[1:] not in ([], ["--update"]):
            return usage("table [--windows] CAPTURES [--update]")
        return table.check(suite, windows, pathlib.Path(rest[0]),
                           update=rest[1:] == ["--update"])
    if command == "facts" and not arguments:
        return table.check_facts(suite)
    if command == "programs" and len(arguments) == 1:
        print(supervisor.RunningHost.load(arguments[0]).programs())
        return 0
    handlers = {"run": lambda: command_run(suite, arguments), "prepare": lambda: command_prepare(suite, arguments),
                "check": lambda: command_check(suite, arguments), "finish": lambda: command_finish(arguments),
                "start": lambda: command_start(suite, arguments), "serve": lambda: command_serve(suite, arguments),
                "launch": lambda: command_launch(arguments), "stop": lambda: command_stop(arguments)}
    if command not in handlers:
        return usage(f"unknown command {command}")
    return handlers[command]()
