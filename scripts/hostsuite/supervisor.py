"""Starting, waiting for and stopping a host: the one place that does it, for
the host suite, scripts/serve.sh and every script that serves the program.

A host's processes are started with nothing of our environment, each in a
session and process group of its own, and listen on 127.0.0.1 only. A host
counts as started only once it serves a token of its own from the served
folder, so that another server already listening on the port (another run
of these tests, say) is never taken for it. Its groups are written to
STATE/host.json, so that another process (a later check, the clean-up) can
find it, check that it still runs, and stop it."""

import fcntl
import json
import os
import pathlib
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import client
import template
import tls

TOKEN_FILE = "quillorand-host-token.txt"
PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


class StartError(Exception):
    pass


def _accepts(port):
    """True when something accepts connections on 127.0.0.1:PORT."""
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def port_taken(port, datagrams=False):
    """True when something accepts connections on 127.0.0.1:PORT, or holds
    the port so that a server could not listen there: a client's outgoing
    connection from it (in the kernel's range for those) accepts nothing,
    yet a server's bind fails. Bound as servers bind, with SO_REUSEADDR, so
    that a connection of the past in TIME_WAIT does not count."""
    if _accepts(port) or _bind_error(port):
        return True
    if datagrams:
        # HTTP/3 listens on the same port number over UDP.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                return True
    return False


def _bind_error(port):
    """Why a server could not bind 127.0.0.1:PORT (bound as servers bind,
    with SO_REUSEADDR), or None."""
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError as error:
            return error
    return None


def may_listen(port):
    """False where this user is refused a listening socket on PORT at all
    (a port below net.ipv4.ip_unprivileged_port_start, not as root), as
    opposed to a port something else holds."""
    return not isinstance(_bind_error(port), PermissionError)


PORT_LOCKS = pathlib.Path(tempfile.gettempdir()) / "quillorand-port-locks"


def reserve_port(datagrams=False):
    """A port nothing listens on or holds, below the range Linux picks the
    local ports of outgoing connections from (32768 and up by default), and
    a descriptor holding its lock: as curl's test suite does, every run of
    this suite that wants a port takes it under a file lock, held until the
    host it starts listens there, so that two never pick the same one.
    Another program may still take it meanwhile: start_anywhere tries again."""
    first = 32768
    try:
        first = int(pathlib.Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    if first <= 21000:
        first = 32768
    PORT_LOCKS.mkdir(exist_ok=True)
    try:
        PORT_LOCKS.chmod(0o1777)  # any user's run takes its locks here
    except OSError:
        pass
    for _ in range(50):
        port = random.randrange(20000, first)
        try:
            lock = os.open(PORT_LOCKS / str(port), os.O_RDWR | os.O_CREAT, 0o666)
        except OSError:
            continue
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(lock)
            continue
        if port_taken(port, datagrams):
            os.close(lock)
            continue
        return port, lock
    raise StartError("no free port found")


def free_port():
    """A port nothing listened on or held a moment ago (for the shell's
    scripts, which start their server at once)."""
    port, lock = reserve_port()
    os.close(lock)
    return port


def fetch_package(host):
    """Downloads and unpacks the host's package (its fetch field) unless
    already there; never installs it."""
    if not host.fetch:
        return
    folder = template.fetched(host.name)
    if (folder / ".unpacked").exists():
        return
    with tempfile.TemporaryDirectory() as download:
        os.chmod(download, 0o755)  # apt's own user writes the download when run as root
        got = subprocess.run(["apt-get", "download", "-q", host.fetch], cwd=download, capture_output=True,
                             text=True)
        debs = list(pathlib.Path(download).glob("*.deb"))
        if got.returncode != 0 or not debs:
            raise StartError(f"could not fetch the package {host.fetch} for {host.name}: {got.stderr}")
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        subprocess.run(["dpkg-deb", "-x", str(debs[0]), str(folder)], check=True)
    (folder / ".unpacked").touch()


def _alive(pid):
    """True while PID runs and is not a zombie."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def started_at(pid):
    """When process PID started, in the kernel's clock ticks since boot, or
    None: with its number, what tells it from a later process given the
    same number."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return int(stat[stat.rindex(")") + 2:].split()[19])


def group_pids(group):
    """The processes of a process group."""
    pids = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[2]) == group:
            pids.append(int(entry.name))
    return pids


class RunningHost:
    """A started host: its name, port, served folder, state folder and
    process groups, and its token."""

    def __init__(self, name, port, root, state, groups, token, children=(), starts=None, tls_port=None):
        self.name, self.port, self.root, self.state = name, port, pathlib.Path(root), pathlib.Path(state)
        # Where it serves HTTPS (HTTP/2 and HTTP/3 too, where it speaks them).
        self.tls_port = tls_port
        self.groups, self.token = list(groups), token
        self._children = list(children)  # Popen objects, when this process started it
        # When each group's leader started: the same number may be another's later.
        self.starts = starts if starts is not None else {str(group): started_at(group) for group in self.groups}

    def save(self):
        (self.state / "host.json").write_text(json.dumps(
            {"name": self.name, "port": self.port, "root": str(self.root), "groups": self.groups,
             "token": self.token, "starts": self.starts, "tls_port": self.tls_port}))

    @classmethod
    def load(cls, state):
        data = json.loads((pathlib.Path(state) / "host.json").read_text())
        return cls(data["name"], data["port"], data["root"], state, data["groups"], data["token"],
                   starts=data.get("starts", {}), tls_port=data.get("tls_port"))

    def ours(self, group):
        """Whether GROUP's leader is still the process this host started."""
        started = self.starts.get(str(group))
        return started is not None and started_at(group) == started

    def running(self):
        """True while every process the host was started as still runs."""
        return all(_alive(group) and self.ours(group) for group in self.groups)

    def answers_token(self, seconds=2):
        """True when what answers on the port is this host."""
        response = client.request(self.port, "GET", f"/{TOKEN_FILE}", headers=[], timeout=seconds)
        return response is not None and response.status == 200 and response.body.strip() == self.token.encode()

    def pids(self):
        return [pid for group in self.groups for pid in group_pids(group)]

    def _over_processes(self, measure):
        """The sum of MEASURE(pid) over the host's processes, each one that
        ends meanwhile left out."""
        total = 0
        for pid in self.pids():
            try:
                total += measure(pid)
            except (OSError, ValueError):
                pass
        return total

    def programs(self):
        """How many of the program's processes the host runs now."""
        return self._over_processes(
            lambda pid: pathlib.Path(f"/proc/{pid}/comm").read_text().strip() == "Quillorand.exe")

    def descriptors(self):
        return self._over_processes(lambda pid: len(os.listdir(f"/proc/{pid}/fd")))

    def memory_kib(self):
        """The resident size of its processes."""
        def resident(pid):
            lines = pathlib.Path(f"/proc/{pid}/status").read_text().splitlines()
            return sum(int(line.split()[1]) for line in lines if line.startswith("VmRSS:"))
        return self._over_processes(resident)

    def socket_folders(self):
        """The folders of the temporary directory that hold a Unix socket
        one of the host's processes has open: h2o makes one for its FastCGI
        spawner and one for its key process in /tmp, and leaves them at
        every stop."""
        inodes = set()
        for pid in self.pids():
            try:
                for descriptor in os.listdir(f"/proc/{pid}/fd"):
                    target = os.readlink(f"/proc/{pid}/fd/{descriptor}")
                    if target.startswith("socket:["):
                        inodes.add(target[len("socket:["):-1])
            except OSError:
                pass
        temporary = pathlib.Path(tempfile.gettempdir())
        folders = set()
        try:
            lines = pathlib.Path("/proc/net/unix").read_text().splitlines()[1:]
        except OSError:
            return folders
        for line in lines:
            fields = line.split()
            if len(fields) >= 8 and fields[6] in inodes:
                folder = pathlib.Path(fields[7]).parent
                # A folder of its own, not one that programs share (.X11-unix).
                if folder.parent == temporary and not folder.name.startswith("."):
                    folders.add(folder)
        return folders

    def stop(self):
        """Stops its process groups: SIGTERM, up to 5 s each for the
        leader to end, then SIGKILL for whatever of the group is left; then
        removes the sockets' folders it left in the temporary directory."""
        # Only groups whose leader is still the one it started: a number
        # the system gave to another process since is not this host's.
        groups = [group for group in self.groups if self.ours(group)]
        left = self.socket_folders()
        for group in groups:
            try:
                os.killpg(group, signal.SIGTERM)
            except OSError:
                pass
        for group in groups:
            deadline = time.monotonic() + 5
            while _alive(group) and time.monotonic() < deadline:
                time.sleep(0.1)
            if self.ours(group):
                try:
                    os.killpg(group, signal.SIGKILL)
                except OSError:
                    pass
        for child in self._children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        self.groups, self._children = [], []
        for folder in left:
            shutil.rmtree(folder, ignore_errors=True)
        (self.state / "host.json").unlink(missing_ok=True)


def launch(command, log, environment=None):
    """COMMAND (words) in a process group of its own, with nothing of our
    environment but PATH (and ENVIRONMENT)."""
    with open(log, "ab") as output:
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                env={"PATH": PATH, **(environment or {})}, start_new_session=True)


def wait_for(host, seconds):
    """True once the host serves its token, within about SECONDS; False at
    once when its last process started has ended."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not _alive(host.groups[-1]):
            return False
        if host.answers_token() and (host.tls_port is None or _accepts(host.tls_port)):
            return True
        time.sleep(0.1)
    return False


def write_token(name, root):
    token = f"{os.getpid()}-{random.getrandbits(48):012x}-{name}"
    path = pathlib.Path(root) / TOKEN_FILE
    path.write_text(token + "\n")
    path.chmod(0o644)  # readable by the unprivileged user a host may serve as
    return token


def start_commands(name, commands, root, port, state, seconds, tls_port=None):
    """Starts COMMANDS (lists of words; the last is the server) and waits
    until the last serves the token."""
    state = pathlib.Path(state)
    state.mkdir(parents=True, exist_ok=True)
    token = write_token(name, root)
    children = [launch(words, state / ("server.log" if index == len(commands) - 1 else "helper.log"))
                for index, words in enumerate(commands)]
    host = RunningHost(name, port, root, state, [child.pid for child in children], token, children,
                       tls_port=tls_port)
    if wait_for(host, seconds):
        host.save()
        return host
    host.stop()
    if port_taken(port):
        raise StartError(f"{name} did not start: port {port} is in use by another program")
    logs = "".join(path.read_text(errors="replace") for path in sorted(state.glob("*.log")))
    raise StartError(f"{name} did not start on port {port}:\n{logs}")


def start(suite, host, root, port, state, wine_override=None, tls_port=None):
    """Writes the host's configs from deploy/ into STATE, starts its
    processes and waits until it answers. A host that serves HTTPS (its
    protocols) gets a new certificate, and TLS_PORT, or a free port, for it."""
    fetch_package(host)
    state = pathlib.Path(state)
    state.mkdir(parents=True, exist_ok=True)
    secure = {}
    if host.protocols:
        tls_port = tls_port or free_port(datagrams=True)
        secure = tls.make(state)
        secure["TLS_PORT"] = str(tls_port)
    filler = template.Filler(host.name, root, port, state, wine_override, secure)
    template.write_configs(host.name, filler, state)
    user = template.user()
    if user:
        # The unprivileged user must reach the program and write the host's state.
        os.chmod(state, 0o755)
        os.chmod(root, 0o755)
        shutil.chown(state, user)
    commands = []
    for kind in ("helper", "command"):
        line = template.command_file(host.name, kind)
        if line:
            commands.append(filler.command(line))
    if not commands or template.command_file(host.name, "command") is None:
        raise StartError(f"no host {host.name}: deploy/{host.name}.command is missing")
    return start_commands(host.name, commands, root, port, state, suite.start_seconds_of(host),
                          tls_port if host.protocols else None)


def start_anywhere(suite, host, root, state, wine_override=None):
    """start() on a port reserved for it, tried again on another if the host
    finds it in use after all."""
    error = None
    for _ in range(5):
        port, lock = reserve_port()
        tls_port, tls_lock = reserve_port(datagrams=True) if host.protocols else (None, None)
        try:
            return start(suite, host, root, port, state, wine_override, tls_port)
        except StartError as failure:
            error = failure
            # Only a port taken in the meantime is worth another try.
            taken = port_taken(port) or (tls_port is not None and port_taken(tls_port, datagrams=True))
            if not taken and "in use" not in str(failure).lower():
                break
        finally:
            os.close(lock)
            if tls_lock is not None:
                os.close(tls_lock)
    raise error
