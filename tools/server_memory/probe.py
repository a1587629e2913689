#!/usr/bin/env python3
"""Resident memory of orbelintalk-devserver while one signed-in user misbehaves.

Starts the server, signs in members of the sample company over the plain messenger
port (length-prefixed frames) and runs one scenario, sampling VmRSS from
/proc/<pid>/status:

  flood      one member sends 60 KB messages to a room as fast as the socket takes
             them; the other members read everything.
  nonreader  one member signs in and never reads; the others send 60 KB messages
             to the room he is in (several senders, so a per-session rate limit
             does not hide what the queue does).

Prints the peak RSS during the run and the RSS a few seconds after every client
has gone. Extra arguments after "--" go to the server (e.g. limits).

  tools/server_memory/probe.py --server build/bin/orbelintalk-devserver \\
      --company data/company/sample.xml --scenario flood --seconds 15
"""
import argparse
import re
import select
import socket
import struct
import subprocess
import sys
import time

MEMBERS = ["arvid", "brana", "corin", "dalia", "edmar", "fiora"]


def frame(xml):
    data = xml.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def login_xml(user):
    return ('<XML>  <VER>20150915</VER>  <USER>  <LOGIN ID="%s" PASS="orbelin%s" DOMAIN="127.0.0.1" '
            'AUTOLOGINKEY="" MODE="" PUNCH="0" DEVICE="WINDOWS"/></USER></XML>' % (user, user))


def room_xml(keys):
    rows = "".join('<ROOM WHO="%s"/>' % k for k in keys)
    return '<XML>  <VER>20150915</VER>  <CHAT>  <ROOMCREATE TAG="t">%s</ROOMCREATE></CHAT></XML>' % rows


def msg_xml(room, key, text):
    return ('<XML>  <VER>20150915</VER>  <CHAT>  <MSG ROOMKEY="%s" USERKEY="%s" FONT="" FORMAT="" '
            'FORMATSIZE="">%s</MSG></CHAT></XML>' % (room, key, text))


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.buf = b""

    def send(self, xml):
        self.sock.sendall(frame(xml))

    def read_until(self, needle, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            while len(self.buf) >= 4:
                (n,) = struct.unpack("<I", self.buf[:4])
                if len(self.buf) < 4 + n:
                    break
                text = self.buf[4:4 + n].decode("utf-8", "replace")
                self.buf = self.buf[4 + n:]
                if needle in text:
                    return text
            ready, _, _ = select.select([self.sock], [], [], 0.2)
            if ready:
                chunk = self.sock.recv(1 << 20)
                if not chunk:
                    return None
                self.buf += chunk
        return None

    def drain(self):
        try:
            while True:
                chunk = self.sock.recv(1 << 20, socket.MSG_DONTWAIT)
                if not chunk:
                    return False
        except BlockingIOError:
            return True
        except OSError:
            return False


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--company", required=True)
    ap.add_argument("--scenario", choices=["flood", "nonreader"], required=True)
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--size", type=int, default=60000)
    ap.add_argument("server_args", nargs="*")
    a = ap.parse_args()

    proc = subprocess.Popen([a.server, "--company", a.company, "--tls-port", "-1", "--log-level", "0"] +
                            a.server_args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = None
    while port is None:
        line = proc.stdout.readline()
        if not line:
            sys.exit("server did not start")
        m = re.match(r"messenger 127\.0\.0\.1:(\d+)", line)
        if m:
            port = int(m.group(1))
    try:
        clients, keys = [], []
        for user in MEMBERS:
            c = Client(port)
            c.send(login_xml(user))
            answer = c.read_until("<LOGIN")
            keys.append(re.search(r'USERKEY="([^"]*)"', answer).group(1))
            clients.append(c)
        clients[0].send(room_xml(keys[1:]))
        room = re.search(r'ROOMKEY="([^"]*)"', clients[0].read_until("<ROOMCREATE")).group(1)
        idle_rss = rss_kib(proc.pid)

        text = "x" * a.size
        if a.scenario == "flood":
            senders, readers = [0], clients[1:]
        else:
            senders, readers = [0, 1, 2, 3, 4], []  # member 5 never reads
        peak, sent, dropped = idle_rss, 0, set()  # dropped: connections the server closed
        pending = {i: b"" for i in senders}  # the unsent rest of each sender's frame
        for i in senders:
            clients[i].sock.setblocking(False)
        end = time.time() + a.seconds
        while time.time() < end:
            for i in senders:
                if i in dropped:
                    continue
                if not pending[i]:
                    pending[i] = frame(msg_xml(room, keys[i], text))
                    sent += 1
                try:
                    n = clients[i].sock.send(pending[i])
                    pending[i] = pending[i][n:]
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    dropped.add(i)
                if not clients[i].drain():
                    dropped.add(i)
            for i, c in enumerate(clients):
                if c in readers and not c.drain():
                    dropped.add(i)
            peak = max(peak, rss_kib(proc.pid))
        for c in clients:
            c.sock.close()
        time.sleep(3)
        after = rss_kib(proc.pid)
        print("scenario=%s seconds=%.0f size=%d frames_started=%d dropped_by_server=%s idle_rss_mib=%.0f "
              "peak_rss_mib=%.0f after_leaving_mib=%.0f" % (a.scenario, a.seconds, a.size, sent, sorted(dropped),
                                                           idle_rss / 1024, peak / 1024, after / 1024))
    finally:
        proc.terminate()
        proc.wait()


if __name__ == "__main__":
    main()
