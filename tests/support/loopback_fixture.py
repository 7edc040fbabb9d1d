"""Starts and stops one loopback server for a whole test run, from outside.

Under Wine a Windows test process can't talk to a Unix child process through
pipes, so the tests can't start loopback_server.py themselves; CTest runs

  loopback_fixture.py start FOLDER   certificates, then the server, detached
  loopback_fixture.py stop FOLDER    the server stops

before and after the tests. FOLDER then holds server.txt (the server's
"ready ..." line), authority.pem, root/ (the files served) and requests.log.
The server stops when its standard input closes; that input comes from a
keeper process whose end, at "stop" or after two hours at the latest, closes
it, so no server outlives a run that broke off.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KEEPER_SECONDS = 2 * 60 * 60


def openssl(folder, *arguments):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def new_certificate(name, host_names, *signing):
    return ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-days", "2", "-keyout", name + ".key", "-out", name + ".pem",
            "-subj", "/CN=" + name, "-addext", "subjectAltName=" + host_names,
            "-addext", "basicConstraints=critical,CA:FALSE", *signing]


# Wine's crypt32 takes an ECDSA signature whose r or s is shorter than the
# curve's 32 bytes (about one signature in 128) for a bad one, and every HTTPS
# test of the run would fail; such a set of certificates is made again.
def signature_is_full_size(folder, name):
    listing = subprocess.run(["openssl", "asn1parse", "-in", name + ".pem"], cwd=folder,
                             check=True, capture_output=True, text=True).stdout
    offset = [line.split(":")[0].strip() for line in listing.splitlines()
              if "d=1" in line and "BIT STRING" in line][-1]
    signature = subprocess.run(["openssl", "asn1parse", "-in", name + ".pem", "-strparse", offset],
                               cwd=folder, check=True, capture_output=True, text=True).stdout
    integers = [line.rsplit(":", 1)[1].strip() for line in signature.splitlines()
                if "INTEGER" in line]
    return len(integers) == 2 and all(len(value) == 64 for value in integers)


def make_certificates(folder):
    for _ in range(50):
        make_certificate_set(folder)
        if all(signature_is_full_size(folder, name)
               for name in ("authority", "server", "wrong_host", "untrusted")):
            return
    raise RuntimeError("no certificates with full-size signatures in 50 tries")


# The same certificates that loopback_server.cc makes for a server of its own.
def make_certificate_set(folder):
    openssl(folder, "req", "-x509", "-newkey", "ec", "-pkeyopt",
            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-keyout",
            "authority.key", "-out", "authority.pem", "-subj", "/CN=Kalvora test authority")
    signing = ["-CA", "authority.pem", "-CAkey", "authority.key"]
    openssl(folder, *new_certificate("server", "IP:127.0.0.1,DNS:localhost,DNS:cdn.localhost",
                                     *signing))
    openssl(folder, *new_certificate("wrong_host", "DNS:wrong-host.invalid", *signing))
    openssl(folder, *new_certificate("untrusted", "IP:127.0.0.1,DNS:localhost"))


def start(folder):
    stop(folder)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "root"))
    make_certificates(folder)
    # Every stream goes to a file or nowhere: CTest waits for whatever still
    # holds the pipes it gave this script.
    keeper = subprocess.Popen(["sleep", str(KEEPER_SECONDS)], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    with open(os.path.join(folder, "server.out"), "wb") as out, \
            open(os.path.join(folder, "server.err"), "wb") as err:
        subprocess.Popen([sys.executable, os.path.join(HERE, "loopback_server.py"),
                          "--root", os.path.join(folder, "root"), "--certificates", folder,
                          "--log", os.path.join(folder, "requests.log")],
                         stdin=keeper.stdout, stdout=out, stderr=err, start_new_session=True)
    keeper.stdout.close()
    with open(os.path.join(folder, "keeper.pid"), "w") as pid:
        pid.write(str(keeper.pid))
    for _ in range(300):
        with open(os.path.join(folder, "server.out")) as out:
            line = out.readline()
        if line.endswith("\n"):
            with open(os.path.join(folder, "server.txt"), "w") as ready:
                ready.write(line)
            return 0
        time.sleep(0.1)
    with open(os.path.join(folder, "server.err")) as err:
        print("the loopback server did not start: " + err.read(), file=sys.stderr)
    stop(folder)
    return 1


def stop(folder):
    try:
        with open(os.path.join(folder, "keeper.pid")) as pid:
            os.kill(int(pid.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    return 0


if __name__ == "__main__":
    command, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    sys.exit(start(folder) if command == "start" else stop(folder))
